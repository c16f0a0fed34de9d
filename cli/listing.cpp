#include "listing.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "message_text.hpp"

namespace halvet::cli {

namespace {

// The empty test must come first, since front() needs a character. Comparing with plain ASCII
// ranges keeps the result independent of the locale and rejects every byte from 0x80 up.
bool IsShellName(std::string_view name) {
    const auto isLetter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (name.empty() || !isLetter(name.front())) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); });
}

// Variables that the shell itself reads or sets: an eval that assigned one would change how the
// script runs (PATH, IFS, the prompts) or be undone by the shell (PWD, LINENO). POSIX sh's and
// bash's, and every name that begins with BASH or LC_.
bool IsShellsOwn(std::string_view name) {
    // Each between blanks.
    constexpr std::string_view kOwn =
        " CDPATH COLUMNS ENV EUID FCEDIT GLOBIGNORE HISTFILE HISTFILESIZE HISTSIZE HOME HOSTNAME"
        " IFS LANG LD_LIBRARY_PATH LD_PRELOAD LINENO LINES MAIL MAILCHECK MAILPATH NLSPATH OLDPWD"
        " OPTARG OPTERR OPTIND PATH POSIXLY_CORRECT PPID PROMPT_COMMAND PS1 PS2 PS3 PS4 PWD RANDOM"
        " SECONDS SHELL SHELLOPTS TMOUT UID ";
    if (name.starts_with("BASH") || name.starts_with("LC_")) {
        return true;
    }
    for (std::size_t at = kOwn.find(name); at != std::string_view::npos;
         at = kOwn.find(name, at + 1)) {
        if (kOwn[at - 1] == ' ' && kOwn[at + name.size()] == ' ') {
            return true;
        }
    }
    return false;
}

// The variable's name for key: as it is, or with a prefix P_KEY, its '.', '-' and blanks made
// '_'. "" when it is no shell name, or without a prefix one of the shell's own; why says which.
std::string ShellNameOf(std::string_view key, const std::string& prefix, std::string& why) {
    std::string name;
    if (prefix.empty()) {
        name = key;
    } else {
        name = prefix + "_";
        for (const char c : key) {
            name.push_back(c == '.' || c == '-' || c == ' ' || c == '\t' ? '_' : c);
        }
    }
    if (!IsShellName(name)) {
        why = prefix.empty() ? "is no shell variable name (letters, digits, '_')"
                             : "makes no shell variable name (" + name + ")";
        return {};
    }
    if (prefix.empty() && IsShellsOwn(name)) {
        why = "would set the shell's own variable " + name + " (see --prefix)";
        return {};
    }
    return name;
}

// Within single quotes the shell takes every byte as it is but the quote itself, which closes,
// steps over an escaped quote and opens again.
void AppendShellQuoted(std::string& out, std::string_view text) {
    // The text it's becomes 'it'\''s', and an empty text becomes '', still a word to the shell.
    out.push_back('\'');
    for (const char c : text) {
        if (c == '\'') {
            out.append("'\\''");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
}

// The length of the UTF-8 sequence at the start of text, or 0 when it is none (overlong forms,
// surrogates and code points beyond U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view text) {
    // The text must not be empty, as byte 0 is read unchecked. The cast matters where char is
    // signed: 0xC3 would otherwise compare as a negative number.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80U) {
        return 1;
    }
    std::size_t size = 0;
    // Bounds for the second byte only; some lead bytes narrow them below, and later bytes always
    // range from 0x80 to 0xBF.
    unsigned int low = 0x80U;
    unsigned int high = 0xBFU;
    if (lead >= 0xC2U && lead <= 0xDFU) {
        size = 2;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        size = 3;
        // After E0, a second byte under A0 would encode a code point below U+0800, which is
        // overlong; after ED, one above 9F would be a surrogate.
        low = lead == 0xE0U ? 0xA0U : 0x80U;
        high = lead == 0xEDU ? 0x9FU : 0xBFU;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        size = 4;
        // After F0, a second byte under 90 is overlong (below U+10000); after F4, one above 8F
        // passes U+10FFFF.
        low = lead == 0xF0U ? 0x90U : 0x80U;
        high = lead == 0xF4U ? 0x8FU : 0xBFU;
    } else {
        // Stray continuation bytes (80 to BF), the always overlong C0 and C1, and F5 to FF land
        // here.
        return 0;
    }
    // The size test stands first so that a sequence cut off by the end of the text is never read
    // past it.
    if (text.size() < size || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < size; ++i) {
        if (byte(i) < 0x80U || byte(i) > 0xBFU) {
            return 0;
        }
    }
    return size;
}

// False, appending nothing more, at the first byte that is not UTF-8.
bool AppendJsonString(std::string& out, std::string_view text) {
    constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out.push_back('"');
    while (!text.empty()) {
        // Each round takes one whole sequence, so the escapes below, all for ASCII characters,
        // never hit a byte inside a longer one.
        const std::size_t size = Utf8SequenceAt(text);
        if (size == 0) {
            return false;
        }
        const auto c = static_cast<unsigned char>(text.front());
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c < 0x20U || c == 0x7FU) {
            out.append("\\u00").push_back(kHex[c >> 4U]);
            out.push_back(kHex[c & 0xFU]);
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
    out.push_back('"');
    return true;
}

// A value and its line end; the lines after its first, which only a continued value has, indented
// below the key line so that they read back as its rest.
void AppendContinued(std::string& out, std::string_view value) {
    // The value "a\nb" comes out as "a", then "b" on a line of its own behind four spaces.
    for (std::size_t end = value.find('\n'); end != std::string_view::npos;
         end = value.find('\n')) {
        out.append(value.substr(0, end)).append("\n    ");
        value.remove_prefix(end + 1);
    }
    out.append(value).push_back('\n');
}

std::string NotUtf8(std::string_view what, std::string_view text) {
    return std::string(what) + " " + Quoted(text) + " is not valid UTF-8, which JSON cannot carry";
}

}  // namespace

std::string ListKeys(const Halvet& doc, const std::vector<std::int32_t>& sections,
                     const Options& options, std::string& out, std::vector<std::string>& skipped) {
    const OutputFormat format = options.format;
    // Every grammar but the exact one reads key lines above the first header as the section "".
    const bool common = GrammarOf(options) != Halvet::Grammar::Exact;
    if (format == OutputFormat::Json) {
        out.push_back('[');
    }
    bool first = true;
    for (const std::int32_t s : sections) {
        const std::string name = doc.GetSect(s);
        const std::int32_t count = doc.KeyCount(s);
        switch (format) {
            case OutputFormat::Ini:
                // Sections stand apart by a blank line, as a save sets a new one apart.
                if (!(common && first && name.empty())) {
                    out.append(first ? "" : "\n").append("[").append(name).append("]\n");
                }
                for (std::int32_t k = 0; k < count; ++k) {
                    out.append(doc.GetKey(s, k)).push_back('=');
                    AppendContinued(out, doc.GetValue(s, k));
                }
                break;
            case OutputFormat::Shell:
                for (std::int32_t k = 0; k < count; ++k) {
                    const std::string key = doc.GetKey(s, k);
                    std::string why;
                    const std::string variable = ShellNameOf(key, options.prefix, why);
                    if (variable.empty()) {
                        std::string said =
                            "key " + Quoted(key) + " in section " + Quoted(name) + " " + why;
                        if (!options.skipInvalid) {
                            return said;
                        }
                        skipped.push_back(said + ": left out");
                        continue;
                    }
                    const std::string value = doc.GetValue(s, k);
                    if (value.find('\0') != std::string::npos) {
                        return "the value of key " + Quoted(key) + " in section " + Quoted(name) +
                               " holds a NUL byte, which no shell variable can hold";
                    }
                    out.append(variable).push_back('=');
                    AppendShellQuoted(out, value);
                    out.push_back('\n');
                }
                break;
            case OutputFormat::Json:
                out.append(first ? "" : ",\n ").append("{\"section\": ");
                if (!AppendJsonString(out, name)) {
                    return NotUtf8("section", name);
                }
                out.append(", \"keys\": [");
                for (std::int32_t k = 0; k < count; ++k) {
                    const std::string key = doc.GetKey(s, k);
                    const std::string value = doc.GetValue(s, k);
                    out.append(k == 0 ? "[" : ", [");
                    if (!AppendJsonString(out, key)) {
                        return NotUtf8("key", key);
                    }
                    out.append(", ");
                    if (!AppendJsonString(out, value)) {
                        return NotUtf8("the value of key", key);
                    }
                    out.push_back(']');
                }
                out.append("]}");
                break;
        }
        first = false;
    }
    if (format == OutputFormat::Json) {
        out.append("]\n");
    }
    return {};
}

}  // namespace halvet::cli
