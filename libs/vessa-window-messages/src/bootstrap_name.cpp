/*
 * Derives a fixed-length name from a folder path by hashing it, so equal bytes always give the
 * same name and a different spelling gives, in practice, another.
 */
#include "bootstrap_name.h"

#include <openssl/sha.h>

namespace vessa_window_messages {

std::string bootstrap_name(std::string_view data_folder) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data_folder.data()), data_folder.size(), digest);
    constexpr char digits[] = "0123456789abcdef";
    std::string name;
    // 9 + 13 + 64 = 86 characters, so the appends below never reallocate.
    name.reserve(system_identifier.size() + 13 + 2 * sizeof digest);
    name.append(system_identifier).append(".app.windows.");
    for (unsigned char byte : digest) {
        name += digits[byte >> 4];
        name += digits[byte & 0xF];
    }
    return name;
}

}  // namespace vessa_window_messages
