/*
 * Holds the program's two fixed texts, which are printed separately or one after the other.
 * Callers pass their data() to C output functions, which read up to a terminating zero, so each
 * must stay a view of a whole string literal.
 */
#pragma once
// What `vessa-wire` says of itself: the usage line that a wrong command gets, and the help.

#include <string_view>

namespace vessa_wire {

// Goes to standard error alone after a wrong command, and to standard output ahead of the longer
// text when help is asked for.
constexpr std::string_view usage =
    "usage: vessa-wire decode [--full] [--json] to-window|from-window HEX...\n"
    "       vessa-wire encode to-window|from-window [JSON]\n"
    "       vessa-wire trace [--full] [--json] FILE\n"
    "       vessa-wire catalogue\n"
    "       vessa-wire bootstrap-name FOLDER\n"
    "       vessa-wire help\n";

// Begins with a line break so that a blank line parts it from the usage printed just before.
constexpr std::string_view help =
    "\n"
    "decode          prints the message at the start of the bytes (HEX: the message body in\n"
    "                hexadecimal; spaces are ignored and the arguments are joined; bytes after\n"
    "                the message are ignored) in its debug form, as logs show it, or says where\n"
    "                and why it cannot be read (exit status 1)\n"
    "  --full        shows what logs hide: key characters, editing values, reply texts\n"
    "  --json        prints the message's JSON form, every field included\n"
    "encode          reads a message's JSON form (the argument, or standard input) and prints its\n"
    "                bytes in hexadecimal\n"
    "trace           tells the story of a trace that VESSA_TRACE=FILE wrote, one message a\n"
    "                line, both directions (--full and --json as for decode)\n"
    "catalogue       prints every message, record and decoding failure of the protocol\n"
    "                (docs/protocol.md), with the JSON form's rules in vessa-wire's source\n"
    "bootstrap-name  prints the name under which a service with this data folder registers\n";

}  // namespace vessa_wire
