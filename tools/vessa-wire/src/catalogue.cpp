/*
 * Builds the protocol document as one string by walking the message declarations at compile time
 * and appending Markdown to a shared buffer. Writing out a variant or record also notes the types
 * of its fields; each named type is claimed once and its section put in a queue, and draining the
 * queue writes sections that may queue more. Both messages therefore have to be written before the
 * types are drained. The failure table is made by counting through the error numbers, and the
 * fixed introduction goes in front at the end.
 */
#include "catalogue.h"

#include <fmt/format.h>

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <typeindex>

#include "menu_limits.h"
#include "wire_kinds.h"

namespace vessa_wire {
namespace {

// This text is copied out as it stands and nothing in it is computed, so the version number, the
// case numbers of the handshake, the name prefix and the encoding table have to be changed by hand
// together with the code they describe.
constexpr std::string_view introduction = R"(# The window protocol

This file is the output of `vessa-wire catalogue`, which writes it from the declarations that the
codec itself is built from (`libs/vessa-window-messages`); a test fails when the two differ. After
changing a message, run `build/bin/vessa-wire catalogue > docs/protocol.md`.

## Transport and handshake

The window process and the system service talk through Mach messages whose id is the protocol
version, 9, in both directions; a message's body is one encoded `FromWindow` (window process to
service) or `ToWindow` (service to window process).

A service registers a receive right in the bootstrap namespace under the name made from its data
folder: `dev.vessa.app.windows.` followed by the SHA-256 of the folder's path as 64 lower-case
hexadecimal digits (`vessa-wire bootstrap-name FOLDER` prints it). On Linux the namespace is a
folder of Unix sockets: `$VESSA_BOOTSTRAP_DIR` when set, else `$XDG_RUNTIME_DIR/vessa-bootstrap`,
else `/tmp/vessa-bootstrap-UID`.

A window process looks that name up and sends `Hello` (case 0 of `FromWindow`) to it, carrying one
port: a send right to the window process's own port. The service answers on that right with
`Welcome` (case 0 of `ToWindow`), which carries the send right of the port that the window process
sends everything else to, or with `Refused` and a reason. From then on each side sends messages of
its direction at any time; requests carry a number that the service chooses (`window`, `prompt`,
`menu`, `dialog`, `post`, `request`) and that the answer echoes, and key events carry a key number
of the window process that `KeyReplied` echoes.

## Encoding

Values are written one after the other with no tags, no names and no padding; a reader needs the
declarations below to read them.

| Type | Bytes |
|---|---|
| `bool` | one byte, 0 or 1 |
| `u8` | one byte |
| `u32`, `u64` | a varint: groups of 7 bits, least significant first, the high bit set on every byte but the last (at most 5 and 10 bytes) |
| `i64` | zigzag (0, -1, 1, -2 become 0, 1, 2, 3), then a varint |
| `f64` | 8 bytes, IEEE 754, least significant byte first |
| `text`, `path` | the byte count as a varint, then that many bytes of UTF-8 |
| `bytes` | the byte count as a varint, then the bytes |
| `duration` | seconds as a `u64`, then nanoseconds as a `u32` (whole seconds in it carry over) |
| `time` | the `duration` since 1970-01-01T00:00:00Z |
| `ProgramId` | a `text` of lower-case letters, digits and dots in at least two segments, none empty, none starting with a digit |
| `ShortcutModifiers` | one byte of flags: META 1, CONTROL 2, ALT 4, SHIFT 8; other bits are dropped |
| `optional<T>` | 0 (absent), or 1 followed by a `T` |
| `list<T>` | the element count as a varint, then each element |
| `[T; N]` | N elements, no count |
| `(A, B)` | an `A`, then a `B` |
| `result<T, E>` | 0 followed by a `T` (nothing for `()`), or 1 followed by an `E` |
| record | its fields in the order listed |
| variant | the case number as a varint, then the case's fields |
| enum | the case number as a varint (one byte) |

Below, a record lists its fields as `name: type`; a case that wraps a single value is written
`Name(type)`; a case or record with no fields is written with its name alone. "logs hide its
content" marks a record whose debug form, in logs and in `vessa-wire decode` without `--full`,
leaves out what the user typed or chose.
)";

// Collects the sections of the catalogue: the two message variants first, then every type they
// carry, in the order first met.
class Catalogue {
public:
    template <typename T>
    void message(std::string_view heading, std::string_view direction) {
        // Claiming the variant first keeps note from queuing a second section for it if one of the
        // types it carries refers back to it.
        claim<T>();
        out_ += fmt::format("\n## {}: {}\n\n", heading, direction);
        out_ += variant_body<T>();
    }

    // Every type that the messages carry.
    void types() {
        out_ += "\n## Types\n";
        drain();
    }

    void errors() {
        out_ += "\n## Decoding failures\n\n"
                "A message that cannot be read is refused whole, with one of these texts:\n\n"
                "| Failure | Text | Where |\n|---|---|---|\n";
        // Every kind there is, up to the first number that names none; NotEncodable is the
        // encoder's alone.
        for (int number = 0; name_of(static_cast<WireError>(number)) != "WireError"; ++number) {
            // The loop relies on name_of giving "WireError" for a number with no kind, and on the
            // kinds being numbered from 0 without gaps: a gap would end the table early.
            auto error = static_cast<WireError>(number);
            if (error == WireError::NotEncodable) continue;
            out_ += fmt::format("| {} | {} | {} |\n", name_of(error), describe(error), where(error));
        }
    }

    // Callable only on an rvalue, because it moves the text out and leaves the catalogue spent.
    std::string take() && { return std::move(out_); }

private:
    static std::string where(WireError error) {
        // There is no default label, so a compiler that warns about unhandled enumerators can
        // point at a kind added without a place in the message.
        switch (error) {
            case WireError::UnexpectedEnd: return "any value";
            case WireError::BadVarint: return "any varint";
            case WireError::BadBool: return "`bool`";
            case WireError::BadOptionTag: return "`optional<T>`";
            case WireError::BadUtf8: return "`text`, `path`";
            case WireError::UnknownCase: return "variants, enums, `result<T, E>`";
            case WireError::OutOfRange: return "`duration`, `time`";
            case WireError::BadProgramId: return "`ProgramId`";
            case WireError::MenuTooDeep:
                return fmt::format("`SetMenuBar`, `ShowContextMenu`: submenus nested more than {} deep", max_menu_depth);
            case WireError::MenuTooLarge:
                return fmt::format("`SetMenuBar`, `ShowContextMenu`: more than {} entries once opened out",
                                   max_menu_entries);
            case WireError::OutgrowsItsBytes:
                // Shifting right by 20 divides by 1048576 and drops the remainder, so an allowance
                // of 16777216 bytes would be printed as 16 MiB.
                return fmt::format("any message: its values may take at most {} times its size and {} MiB more",
                                   decode_budget_factor, decode_budget_allowance >> 20);
            // errors skips this kind before calling, so its empty text does not reach the table.
            case WireError::NotEncodable: break;
        }
        return "";
    }

    // Marks a named type as described; false when it already was. Two types of one name would make
    // the catalogue ambiguous.
    template <typename T>
    bool claim() {
        std::string name = type_name<T>();
        // emplace leaves an existing entry alone and returns it, so the type stored at the first
        // claim can be compared with T: the same type just gives false, another type of that name
        // throws.
        auto [at, added] = named_.emplace(name, std::type_index(typeid(T)));
        if (!added && at->second != std::type_index(typeid(T))) {
            throw std::logic_error("two protocol types are both named " + name);
        }
        return added;
    }

    // Queues a section for every named type inside T (T itself when it is one).
    template <typename T>
    void note() {
        // Containers get no section of their own and are looked through: an optional of a list of
        // X leads to X. A type matching no branch, such as a number or text, ends the recursion
        // with nothing queued.
        if constexpr (IsList<T>::value || IsOptional<T>::value || IsArray<T>::value) {
            note<typename T::value_type>();
        } else if constexpr (IsPair<T>::value) {
            note<typename T::first_type>();
            note<typename T::second_type>();
        } else if constexpr (IsResult<T>::value) {
            if constexpr (!std::is_void_v<typename T::value_type>) note<typename T::value_type>();
            note<typename T::error_type>();
        } else if constexpr (WireEnum<T> || IsVariant<T>::value || Record<T>) {
            if (!claim<T>()) return;
            // The section is queued rather than written here because note runs while another body
            // is still being put together. With the claim made first, a type that contains itself
            // is queued once and the walk ends. The job captures this, so it must run while this
            // Catalogue is alive.
            pending_.push_back([this] { section<T>(); });
        }
    }

    void drain() {
        while (!pending_.empty()) {
            // Taken off the queue before it runs, since the job may append further sections to it.
            auto next = std::move(pending_.front());
            pending_.pop_front();
            next();
        }
    }

    template <typename T>
    void section() {
        if constexpr (WireEnum<T>) {
            out_ += fmt::format("\n### {} (enum)\n\n", type_name<T>());
            std::size_t number = 0;
            // The position in names is the case number. It is padded to three columns, so that
            // names after one-digit and two-digit numbers line up.
            for (std::string_view name : Wire<T>::names) out_ += fmt::format("    {:<3}{}\n", number++, name);
        } else if constexpr (IsVariant<T>::value) {
            out_ += fmt::format("\n### {} (variant)\n\n", type_name<T>());
            out_ += variant_body<T>();
        } else {
            out_ += fmt::format("\n### {} (record)\n\n", type_name<T>());
            out_ += record_body<T>("    ");
        }
    }

    template <typename V>
    std::string variant_body() {
        std::string body;
        // The fold runs the cases from 0 up, which fixes both the printed numbers and the order in
        // which their types are queued. The indent of 7 is the 4 spaces and 3 number columns, so
        // the closing brace lines up under the case's name.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((body += fmt::format("    {:<3}", I),
              body += record_body<std::variant_alternative_t<I, V>>("       ")),
             ...);
        }(std::make_index_sequence<std::variant_size_v<V>>{});
        return body;
    }

    // The record's name and fields; the first line has no indent (it follows a case number).
    template <typename T>
    std::string record_body(std::string_view indent) {
        static_assert(Record<T>, "every case of a protocol variant is a record");
        std::string hides = HidesContent<T> ? "  -- logs hide its content" : "";
        std::string name(T::wire.name);
        // There are three shapes: the name alone, Name(type) for a wrapped value, and a block with
        // one line per field.
        if constexpr (field_count<T> == 0) {
            return name + hides + "\n";
        } else if constexpr (T::wire.wraps) {
            using Wrapped = typename std::tuple_element_t<0, decltype(T::wire.fields)>::Type;
            note<Wrapped>();
            return name + "(" + type_name<Wrapped>() + ")" + hides + "\n";
        } else {
            std::string body = name + " {" + hides + "\n";
            for_each_field<T>([&](auto field) {
                using Type = typename decltype(field)::Type;
                note<Type>();
                body += fmt::format("{}    {}: {}\n", indent, field.name, type_name<Type>());
            });
            return body + std::string(indent) + "}\n";
        }
    }

    std::string out_;
    std::map<std::string, std::type_index> named_;
    std::deque<std::function<void()>> pending_;
};

}  // namespace

std::string catalogue() {
    Catalogue catalogue;
    // ToWindow goes first, so the types it carries are queued ahead of those that only FromWindow
    // brings in.
    catalogue.message<ToWindow>("ToWindow", "from the service to the window process");
    catalogue.message<FromWindow>("FromWindow", "from the window process to the service");
    catalogue.types();
    catalogue.errors();
    return std::string(introduction) + std::move(catalogue).take();
}

}  // namespace vessa_wire
