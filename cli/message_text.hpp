#pragma once

// How the tool's messages show a name or value: in double quotes, and on one line whatever it
// holds, since a script reads each message as one line of stderr.

#include <string>
#include <string_view>

namespace halvet::cli {

// text in double quotes, a CR, LF or other control byte written as \r, \n or \xHH.
inline std::string Quoted(std::string_view text) {
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            quoted.append("\\r");
        } else if (c == '\n') {
            quoted.append("\\n");
        } else if (byte < 0x20U || byte == 0x7FU) {
            quoted.append("\\x").push_back(kHex[byte >> 4U]);
            quoted.push_back(kHex[byte & 0xFU]);
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace halvet::cli
