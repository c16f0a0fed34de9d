// How a fuzz run tells what it does, for a finding: with HALVET_FUZZ_TRACE set, each step.

#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace halvet::fuzz {

// With HALVET_FUZZ_TRACE set, the steps of an input, their texts escaped, go to stderr: a finding
// told as the calls that make it.
inline void Trace(std::string_view step, std::initializer_list<std::string_view> texts = {}) {
    static const bool on = std::getenv("HALVET_FUZZ_TRACE") != nullptr;
    if (!on) {
        return;
    }
    std::string line(step);
    for (const std::string_view text : texts) {
        line += " \"";
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                line += '\\';
                line += c;
            } else if (byte < 0x20 || byte >= 0x7F) {
                std::array<char, 5> hex{};
                (void)std::snprintf(hex.data(), hex.size(), "\\x%02X", byte);
                line += hex.data();
            } else {
                line += c;
            }
        }
        line += '"';
    }
    (void)std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace halvet::fuzz
