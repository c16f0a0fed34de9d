// Fuzz target: the input's front is a settings file, its back a sequence of queries, edits, saves
// and reads. They run on a Halvet object and on a plain reference side by side: every answer must
// match, every saved file must hold exactly the bytes of the reference's own rebuild (the class's
// design, or the kept layout; line ends kept; UTF-16 files in UTF-16), and a saved file must read
// back as the model wherever its lines read as what they were written as.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <halvet/halvet.hpp>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "name_lookup.hpp"
#include "split_cut.hpp"

namespace {

[[noreturn]] void Fail(const char* what) {
    (void)std::fprintf(stderr, "halvet-fuzz: %s\n", what);
    std::abort();
}

void Check(bool holds, const char* what) {
    if (!holds) {
        Fail(what);
    }
}

// Operation bytes are taken from the end of the input, so that the front reads as a file and a seed
// of plain settings text is mostly file.
class Operations {
public:
    explicit Operations(std::string_view input) : input_(input) {}

    std::uint8_t Byte() {
        if (input_.empty()) {
            return 0;
        }
        const auto byte = static_cast<std::uint8_t>(input_.back());
        input_.remove_suffix(1);
        return byte;
    }
    [[nodiscard]] std::string_view Rest() const { return input_; }

private:
    std::string_view input_;
};

std::string_view SectionNameOf(std::string_view header) {
    return header.substr(1, header.size() - 2);
}
std::string_view KeyNameOf(std::string_view line) { return line.substr(0, line.find('=')); }
std::string_view ValueOf(std::string_view line) {
    const std::size_t equals = line.find('=');
    return equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
}
bool IsSectionLine(std::string_view line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}
bool IsKeyLine(std::string_view line) {
    return !line.empty() && line.front() != ';' && line.find('=') != std::string_view::npos;
}

enum class Kind : std::uint8_t { Other, Section, Key };

Kind KindOf(std::string_view line) {
    if (IsSectionLine(line)) {
        return Kind::Section;
    }
    return IsKeyLine(line) ? Kind::Key : Kind::Other;
}

// The common grammar, read on its own terms: blanks are space and tab; a key line and the lines
// that continue its value are one text, their line ends inside it.
constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

std::size_t Indent(std::string_view line) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? line.size() : first;
}

Kind CommonKindOf(std::string_view line) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') {
        return Kind::Other;
    }
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        return Kind::Section;
    }
    return text.find('=') != std::string_view::npos ? Kind::Key : Kind::Other;
}

// Whether line, under a key line indented by keyIndent, goes on with that key's value.
bool CommonContinues(std::string_view line, std::size_t keyIndent) {
    const std::size_t indent = Indent(line);
    return indent < line.size() && indent > keyIndent && line[indent] != ';' && line[indent] != '#';
}

// The lines of a key's text, without their ends.
std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + (text.substr(end).starts_with("\r\n") ? 2 : 1));
    }
}

std::string_view CommonSectionName(std::string_view header) {
    const std::string_view text = Trim(header);
    return Trim(text.substr(1, text.size() - 2));
}
std::string_view CommonKeyName(std::string_view unit) {
    const std::string_view line = LinesOf(unit).front();
    return Trim(line.substr(0, line.find('=')));
}
std::string CommonValue(std::string_view unit) {
    const std::vector<std::string_view> lines = LinesOf(unit);
    std::string value(Trim(lines.front().substr(lines.front().find('=') + 1)));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        value += '\n';
        value += Trim(lines[i]);
    }
    return value;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

struct RefLine {
    std::string text;
    Kind kind;        // for a line a save wrote from the model, the kind it was written as
    std::string end;  // "\r\n", "\n" or "\r"; "" for none yet
    int id = 0;       // the line of the last read or rebuild it stands for; 0 for a new line
    bool edited = false;
};

struct RefSection {
    RefLine header;
    std::vector<RefLine> keys;
};

// The same sections and key lines, by their texts.
bool SameModel(const std::vector<RefSection>& a, const std::vector<RefSection>& b) {
    const auto texts = [](const RefSection& s) {
        std::vector<std::string> all{s.header.text};
        for (const RefLine& key : s.keys) {
            all.push_back(key.text);
        }
        return all;
    };
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](const RefSection& x, const RefSection& y) { return texts(x) == texts(y); });
}

constexpr std::string_view kMark = "\xEF\xBB\xBF";

enum class Encoding : std::uint8_t { Utf8, Utf16Le, Utf16Be };

// Plain UTF-16 and UTF-8 coding, one code point at a time.
void PutUtf8(std::uint32_t point, std::string& out) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// The code points of well-formed UTF-8, or false.
bool Utf8Points(std::string_view text, std::vector<std::uint32_t>& points) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int more = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i <= static_cast<std::size_t>(more)) {
            return more == 0;
        }
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        constexpr std::array<std::uint32_t, 4> least{0, 0x80, 0x800, 0x10000};
        if (point < least[static_cast<std::size_t>(more)] || point > 0x10FFFF ||
            (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        points.push_back(point);
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

bool IsUtf8(std::string_view text) {
    std::vector<std::uint32_t> points;
    return Utf8Points(text, points);
}

bool DecodeUtf16(std::string_view bytes, bool big, std::string& out) {
    if (bytes.size() % 2 != 0) {
        return false;
    }
    std::vector<std::uint32_t> units;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(big ? (a << 8) | b : (b << 8) | a);
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t point = units[i];
        if (point >= 0xDC00 && point <= 0xDFFF) {
            return false;
        }
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
                return false;
            }
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        PutUtf8(point, out);
    }
    return true;
}

std::string EncodeUtf16(std::string_view text, bool big) {
    std::vector<std::uint32_t> points;
    Check(Utf8Points(text, points), "a UTF-16 document holds only UTF-8");
    std::string out;
    const auto put = [&](std::uint32_t unit) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        out += big ? high : low;
        out += big ? low : high;
    };
    for (std::uint32_t point : points) {
        if (point >= 0x10000) {
            put(0xD800 + ((point - 0x10000) >> 10));
            put(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            put(point);
        }
    }
    return out;
}

// How other programs read a value on past its key line: a line that holds anything but blanks and
// tabs goes on with it when it starts with a blank or a tab, or when the line before it ends in a
// backslash. A blank line never does: it ends the value.
bool Continues(std::string_view previous, std::string_view line) {
    bool blank = true;
    for (const char c : line) {
        blank = blank && (c == ' ' || c == '\t');
    }
    if (blank) {
        return false;
    }
    const char first = line.front();
    return first == ' ' || first == '\t' || (!previous.empty() && previous.back() == '\\');
}

// The reference document: the lines as last read or saved, the section model, whether the file
// last read began with a byte-order mark, its encoding and the line end of new lines.
struct Reference {
    std::vector<RefLine> lines;
    std::vector<RefSection> sections;
    bool mark = false;
    Encoding encoding = Encoding::Utf8;
    std::string common = "\r\n";
    bool keepLayout = false;
    bool commonGrammar = false;  // the grammar the model was read with
    // The switches, which a read does not change.
    bool nextCommon = false;
    bool first = false;
    bool ignoreCase = false;
    bool uncomment = false;

    [[nodiscard]] static bool Headless(const RefSection& section) {
        return section.header.kind != Kind::Section;
    }
    [[nodiscard]] std::string_view Name(const RefSection& section) const {
        if (Headless(section)) {
            return {};
        }
        return commonGrammar ? CommonSectionName(section.header.text)
                             : SectionNameOf(section.header.text);
    }
    [[nodiscard]] std::string_view Key(const RefLine& line) const {
        return commonGrammar ? CommonKeyName(line.text) : KeyNameOf(line.text);
    }
    [[nodiscard]] std::string Value(const RefLine& line) const {
        return commonGrammar ? CommonValue(line.text) : std::string(ValueOf(line.text));
    }
    [[nodiscard]] bool Same(std::string_view a, std::string_view b) const {
        if (!ignoreCase) {
            return a == b;
        }
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](char x, char y) { return Lower(x) == Lower(y); });
    }
    [[nodiscard]] bool LastWins() const { return commonGrammar && !first; }
    [[nodiscard]] bool KeepsLayout() const { return keepLayout || commonGrammar; }

    // The section of the name that lookups by name see, or -1.
    [[nodiscard]] int InEffect(std::string_view name) const {
        int found = -1;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (Same(Name(sections[i]), name) && (found < 0 || LastWins())) {
                found = static_cast<int>(i);
            }
        }
        return found;
    }
    // The key line GetValue reads: section and key number, or -1 and -1.
    [[nodiscard]] std::pair<int, int> KeyInEffect(std::string_view section,
                                                  std::string_view key) const {
        std::pair<int, int> found{-1, -1};
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (!Same(Name(sections[i]), section)) {
                continue;
            }
            for (std::size_t k = 0; k < sections[i].keys.size(); ++k) {
                if (Same(Key(sections[i].keys[k]), key) && (found.first < 0 || LastWins())) {
                    found = {static_cast<int>(i), static_cast<int>(k)};
                }
            }
        }
        return found;
    }

    // An independent reading of a file: a UTF-16 mark makes it UTF-16, read as UTF-8; CR LF, CR
    // and LF each end a line, a leading UTF-8 byte-order mark is no part of the first line. False
    // for bytes that do not decode.
    static bool Parse(std::string_view raw, Reference& file, bool common) {
        file = {};
        file.commonGrammar = common;
        std::string decoded;
        const bool little = raw.starts_with("\xFF\xFE");
        if (little || raw.starts_with("\xFE\xFF")) {
            if (!DecodeUtf16(raw, !little, decoded)) {
                return false;
            }
            file.encoding = little ? Encoding::Utf16Le : Encoding::Utf16Be;
            raw = decoded;
        }
        std::string_view bytes = raw;
        file.mark = bytes.starts_with(kMark);
        if (file.mark) {
            bytes.remove_prefix(kMark.size());
        }
        std::size_t crlf = 0;
        std::size_t lf = 0;
        std::size_t cr = 0;
        bool underKey = false;  // the last line was a key's, in the common grammar
        std::size_t keyIndent = 0;
        while (!bytes.empty()) {
            const std::size_t end = bytes.find_first_of("\r\n");
            const std::string_view line = bytes.substr(0, end);
            const bool continues = underKey && CommonContinues(line, keyIndent);
            const Kind kind = common ? CommonKindOf(line) : KindOf(line);
            std::string ending;
            if (end != std::string_view::npos) {
                const bool pair =
                    bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
                ending = pair ? "\r\n" : bytes.substr(end, 1);
            }
            crlf += ending == "\r\n" ? 1 : 0;
            lf += ending == "\n" ? 1 : 0;
            cr += ending == "\r" ? 1 : 0;
            const int id = static_cast<int>(file.lines.size()) + 1;
            if (continues) {
                RefLine& unit = file.lines.back();
                unit.text += unit.end;
                unit.text += line;
                unit.end = ending;
                file.sections.back().keys.back() = unit;
            } else {
                file.lines.push_back({std::string(line), kind, ending, id});
                underKey = false;
                if (kind == Kind::Section) {
                    file.sections.push_back({file.lines.back(), {}});
                } else if (kind == Kind::Key) {
                    if (common && file.sections.empty()) {
                        file.sections.push_back({{"", Kind::Other, "", 0}, {}});
                    }
                    if (!file.sections.empty()) {
                        file.sections.back().keys.push_back(file.lines.back());
                        underKey = common;
                        keyIndent = Indent(line);
                    }
                }
            }
            if (end == std::string_view::npos) {
                break;
            }
            bytes.remove_prefix(end + ending.size());
        }
        if (lf > crlf && lf > cr) {
            file.common = "\n";
        } else if (cr > crlf && cr > lf) {
            file.common = "\r";
        }
        return true;
    }
    static Reference Parse(std::string_view raw, bool common) {
        Reference file;
        Check(Parse(raw, file, common), "a saved file decodes");
        return file;
    }

    void Rebuild() {
        Relayout();
        EndLines();
    }

    // The rebuild without the line ends that a save gives: what Uncomment finds its line in.
    void Relayout() {
        if (KeepsLayout()) {
            RebuildKeepingLayout();
        } else {
            RebuildByDesign();
        }
        Settle();
    }

    // The rebuild before a save, out of place and plain: other lines stay in their order; the
    // model's sections take the places of the old headers by position, the rest follow the last
    // line, and each but the first stands after a blank line; old key lines are dropped, except
    // those above the first header; nothing left makes one empty line.
    void RebuildByDesign() {
        std::vector<RefLine> rebuilt;
        std::size_t next = 0;
        bool pastHeader = false;
        const auto writeSection = [&] {
            if (next > 0 && !rebuilt.back().text.empty()) {
                rebuilt.push_back({"", Kind::Other, ""});
            }
            rebuilt.push_back(sections[next].header);
            for (const RefLine& key : sections[next].keys) {
                rebuilt.push_back(key);
            }
            ++next;
        };
        for (const RefLine& line : lines) {
            if (line.kind == Kind::Section) {
                pastHeader = true;
                if (next < sections.size()) {
                    writeSection();
                }
            } else if (line.kind == Kind::Other || !pastHeader) {
                rebuilt.push_back(line);
            }
        }
        while (next < sections.size()) {
            writeSection();
        }
        if (rebuilt.empty()) {
            rebuilt.push_back({"", Kind::Other, ""});
        }
        lines = std::move(rebuilt);
    }

    // The kept layout: every line stands where it stood, by the line it is (its id); a header or
    // key line goes with its model line, or with it deleted; new keys follow the last key line
    // of their section and its value's rest for other programs; new sections follow the end.
    void RebuildKeepingLayout() {
        std::vector<RefLine> rebuilt;
        std::vector<bool> written(sections.size(), false);
        RefSection* current = nullptr;
        std::size_t insertAt = 0;
        bool keyWritten = false;
        bool pastHeader = false;
        // The section "" stands from the top of the file to the first header.
        if (!sections.empty() && Headless(sections.front())) {
            current = &sections.front();
            written[0] = true;
        }
        const auto closeSection = [&] {
            if (current == nullptr) {
                return;
            }
            std::size_t at = insertAt;
            if (Headless(*current) && !keyWritten) {
                at = rebuilt.size();  // above the blank lines over the first header
                while (at > insertAt && Trim(rebuilt[at - 1].text).empty()) {
                    --at;
                }
            }
            while (!commonGrammar && keyWritten && at < rebuilt.size() &&
                   Continues(rebuilt[at - 1].text, rebuilt[at].text)) {
                ++at;
            }
            std::vector<RefLine> added;
            for (const RefLine& key : current->keys) {
                if (key.id == 0) {
                    added.push_back(key);
                }
            }
            rebuilt.insert(rebuilt.begin() + static_cast<std::ptrdiff_t>(at), added.begin(),
                           added.end());
            current = nullptr;
        };
        for (const RefLine& line : lines) {
            if (line.kind == Kind::Section) {
                closeSection();
                pastHeader = true;
                for (std::size_t i = 0; i < sections.size(); ++i) {
                    if (!Headless(sections[i]) && sections[i].header.id == line.id) {
                        written[i] = true;
                        current = &sections[i];
                        rebuilt.push_back(line);
                        insertAt = rebuilt.size();
                        keyWritten = false;
                    }
                }
            } else if (line.kind == Kind::Key && (pastHeader || commonGrammar)) {
                if (current == nullptr) {
                    continue;
                }
                for (const RefLine& key : current->keys) {
                    if (key.id == line.id) {
                        rebuilt.push_back(key.edited ? key : line);
                        insertAt = rebuilt.size();
                        keyWritten = true;
                    }
                }
            } else {
                rebuilt.push_back(line);
            }
        }
        closeSection();
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (written[i]) {
                continue;
            }
            if (i > 0 && !rebuilt.empty() && !rebuilt.back().text.empty()) {
                rebuilt.push_back({"", Kind::Other, common});
            }
            rebuilt.push_back(sections[i].header);
            rebuilt.insert(rebuilt.end(), sections[i].keys.begin(), sections[i].keys.end());
        }
        // Only a file without a mark needs a line to read back.
        if (rebuilt.empty() && !mark) {
            rebuilt.push_back({"", Kind::Other, ""});
        }
        // A key line and a line that the rebuild put right under it, which would read as the
        // key's value going on, stand apart by a blank line.
        if (commonGrammar) {
            std::vector<RefLine> apart;
            for (std::size_t i = 0; i < rebuilt.size(); ++i) {
                apart.push_back(rebuilt[i]);
                if (i + 1 < rebuilt.size() && rebuilt[i].kind == Kind::Key &&
                    CommonContinues(LinesOf(rebuilt[i + 1].text).front(),
                                    Indent(rebuilt[i].text))) {
                    apart.push_back({"", Kind::Other, common});
                }
            }
            rebuilt = std::move(apart);
        }
        lines = std::move(rebuilt);
    }

    // After a rebuild every line is a line of the last rebuild, and the model's lines are those
    // the rebuild wrote for them.
    void Settle() {
        int id = 0;
        for (RefLine& line : lines) {
            line.id = ++id;
        }
        std::size_t at = 0;
        const auto find = [&](const RefLine& model) {
            for (; at < lines.size(); ++at) {
                if (lines[at].text == model.text && lines[at].kind == model.kind) {
                    return lines[at++].id;
                }
            }
            Fail("reference: a model line the rebuild did not write");
        };
        for (RefSection& section : sections) {
            if (!Headless(section)) {
                section.header.id = find(section.header);
            }
            section.header.edited = false;
            for (RefLine& key : section.keys) {
                key.id = find(key);
                key.edited = false;
            }
        }
    }

    // Every line a save writes ends; only a last line that had none keeps none, and only while the
    // layout is kept; an empty line ends CR LF after a lone CR, or the two would read back as one
    // line end.
    void EndLines() {
        std::string previous;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            RefLine& line = lines[i];
            if (line.end.empty() &&
                !(KeepsLayout() && i + 1 == lines.size() && !line.text.empty())) {
                line.end = common;
            }
            if (previous == "\r" && line.text.empty() && line.end == "\n") {
                line.end = "\r\n";
            }
            previous = line.end;
        }
    }

    // Uncomment's rule, after a rebuild: of the lines from the section's header to the next
    // header, the last that holds the key commented out (a ";" or "#", blanks around it, then a
    // key line of that name, in the exact grammar the name without the blanks before its "=")
    // with the new value, or else the last with any value, becomes the key line, numbered by its
    // place. In the common grammar it keeps its
    // indentation and what stands around "=", and is left alone where it would join a
    // neighbouring key line's value; in the exact grammar it is composed as SetValue composes it.
    bool Uncomment(RefSection& section, std::string_view key, const std::string& value) {
        Relayout();
        std::size_t found = lines.size();
        bool foundValue = false;
        std::string text;
        for (std::size_t at = Headless(section) ? 0 : static_cast<std::size_t>(section.header.id);
             at < lines.size() && lines[at].kind != Kind::Section; ++at) {
            const std::string_view line = lines[at].text;
            const std::size_t mark = line.find_first_not_of(kBlanks);
            if (mark == std::string_view::npos || (line[mark] != ';' && line[mark] != '#')) {
                continue;
            }
            const std::string_view indent = line.substr(0, mark);
            const std::size_t start = line.find_first_not_of(kBlanks, mark + 1);
            const std::string_view keyLine =
                start == std::string_view::npos ? std::string_view{} : line.substr(start);
            if (commonGrammar ? CommonKindOf(keyLine) != Kind::Key : KindOf(keyLine) != Kind::Key) {
                continue;
            }
            const std::string_view name =
                commonGrammar ? CommonKeyName(keyLine) : Trim(KeyNameOf(keyLine));
            if (!Same(name, key)) {
                continue;
            }
            const bool holdsValue =
                (commonGrammar ? CommonValue(keyLine) : std::string(ValueOf(keyLine))) == value;
            if (foundValue && !holdsValue) {
                continue;
            }
            foundValue = holdsValue;
            found = at;
            if (commonGrammar) {
                const std::size_t equals = keyLine.find('=');
                const std::size_t valueAt = keyLine.find_first_not_of(kBlanks, equals + 1);
                const std::size_t end =
                    value.empty() ? equals + 1
                                  : (valueAt == std::string_view::npos ? keyLine.size() : valueAt);
                text = std::string(indent) + std::string(keyLine.substr(0, end)) + value;
            } else {
                text = std::string(name) + "=" + value;
            }
        }
        if (found == lines.size()) {
            return false;
        }
        if (commonGrammar &&
            ((found > 0 && lines[found - 1].kind == Kind::Key &&
              CommonContinues(text, Indent(LinesOf(lines[found - 1].text).front()))) ||
             (found + 1 < lines.size() &&
              CommonContinues(LinesOf(lines[found + 1].text).front(), Indent(text))))) {
            return false;
        }
        RefLine& line = lines[found];
        line.text = text;
        line.kind = Kind::Key;
        const auto place = std::find_if(section.keys.begin(), section.keys.end(),
                                        [&](const RefLine& k) { return k.id >= line.id; });
        if (place != section.keys.end() && place->id == line.id) {
            *place = line;  // in the exact grammar a "#" line is one of the section's keys
        } else {
            section.keys.insert(place, line);
        }
        return true;
    }

    // What a save writes after Rebuild: the mark again when the file had one or the first line
    // begins with its bytes, then every line with its end; in UTF-16 when the file was.
    [[nodiscard]] std::string Bytes() const {
        std::string bytes;
        const std::string_view first = lines.empty() ? std::string_view{} : lines.front().text;
        if (mark || first.starts_with(kMark) || first.starts_with("\xFF\xFE") ||
            first.starts_with("\xFE\xFF")) {
            bytes = kMark;
        }
        for (const RefLine& line : lines) {
            bytes += line.text;
            bytes += line.end;
        }
        if (encoding != Encoding::Utf8) {
            return EncodeUtf16(bytes, encoding == Encoding::Utf16Be);
        }
        return bytes;
    }

    // Whether every key line of the model reads back as a key line.
    // The common grammar's edits refuse what would not.
    [[nodiscard]] bool KeyLinesReadAsKeyLines() const {
        if (commonGrammar) {
            return true;
        }
        return std::all_of(sections.begin(), sections.end(), [](const RefSection& section) {
            return std::all_of(section.keys.begin(), section.keys.end(),
                               [](const RefLine& key) { return KindOf(key.text) == Kind::Key; });
        });
    }
};

// The names with the case of their ASCII letters swapped, which IgnoreCase finds as well.
std::string SwappedCase(std::string_view name) {
    std::string swapped(name);
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - ('a' - 'A'));
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return swapped;
}

// Every lookup by name of the names the model holds (of its first 32 sections and keys, and in
// swapped case), and of a name it lacks, against the reference's walk.
void CompareLookups(const Halvet& doc, const Reference& ref) {
    const std::vector<RefSection>& sections = ref.sections;
    const auto lookUp = [&](const std::string& section, const std::vector<std::string>& keys) {
        const int found = ref.InEffect(section);
        Check(doc.FindSect(section) == found, "lookup: FindSect");
        if (!section.empty()) {
            const std::size_t count =
                found < 0 ? 0 : sections[static_cast<std::size_t>(found)].keys.size();
            Check(doc.KeyCount(-1, section) == static_cast<std::int32_t>(count),
                  "lookup: KeyCount by name");
        }
        const std::string first =
            found < 0 || sections[static_cast<std::size_t>(found)].keys.empty()
                ? ""
                : std::string(ref.Key(sections[static_cast<std::size_t>(found)].keys.front()));
        Check(doc.GetKey(section, 0) == first, "lookup: GetKey by name");
        for (const std::string& key : keys) {
            const auto [inSection, keyNo] = ref.KeyInEffect(section, key);
            const std::string expected =
                inSection < 0 ? std::string("\x01none")
                              : ref.Value(sections[static_cast<std::size_t>(inSection)]
                                              .keys[static_cast<std::size_t>(keyNo)]);
            Check(doc.GetValue(section, key, "\x01none") == expected, "lookup: GetValue");
        }
    };
    constexpr std::size_t kMost = 32;
    for (std::size_t i = 0; i < sections.size() && i < kMost; ++i) {
        const std::string name(ref.Name(sections[i]));
        std::vector<std::string> keys{"\x01missing"};
        for (std::size_t k = 0; k < sections[i].keys.size() && k < kMost; ++k) {
            keys.emplace_back(ref.Key(sections[i].keys[k]));
            keys.push_back(SwappedCase(keys.back()));
        }
        lookUp(name, keys);
        lookUp(SwappedCase(name), keys);
    }
    lookUp("\x01missing", {"\x01missing"});
}

void CompareQueries(const Halvet& doc, const Reference& ref) {
    const std::vector<RefSection>& sections = ref.sections;
    Check(doc.SectCount() == static_cast<std::int32_t>(sections.size()), "SectCount");
    std::size_t total = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto number = static_cast<std::int32_t>(i);
        Check(doc.GetSect(number) == ref.Name(sections[i]), "section name");
        Check(doc.KeyCount(number) == static_cast<std::int32_t>(sections[i].keys.size()),
              "key count");
        total += sections[i].keys.size();
    }
    Check(doc.KeyCount() == static_cast<std::int32_t>(total), "total key count");
    Check(doc.GetSect(static_cast<std::int32_t>(sections.size())).empty(), "section past the end");
    Check(doc.GetSect(-1).empty(), "section -1");
    CompareLookups(doc, ref);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out.good(), "cannot write the input file");
}

// A folder of its own for the file, removed when the fuzzer exits. Saving syncs to disk; a
// memory-backed folder keeps that cheap.
class ScratchFolder {
public:
    ScratchFolder() {
        std::filesystem::path base = "/dev/shm";
        std::error_code error;
        if (const char* chosen = std::getenv("HALVET_FUZZ_DIR")) {
            base = chosen;
        } else if (!std::filesystem::is_directory(base, error)) {
            base = std::filesystem::temp_directory_path();
        }
        std::random_device random;
        for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("halvet-fuzz-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, error)) {
                folder_ = candidate;
            }
        }
        Check(!folder_.empty(), "cannot make a scratch folder");
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    [[nodiscard]] std::string File() const { return (folder_ / "settings.ini").string(); }

private:
    std::filesystem::path folder_;
};

// Texts for names and values: mostly names the document already holds, else short runs of the
// characters that matter to the grammar.
constexpr std::array<std::string_view, 17> kPieces = {"a",
                                                      "b",
                                                      "k",
                                                      "[",
                                                      "]",
                                                      "=",
                                                      ";",
                                                      " ",
                                                      "\r",
                                                      "\n",
                                                      "\xC3\xA9",
                                                      "\t",
                                                      std::string_view("\0", 1),
                                                      "\xEF\xBB\xBF",
                                                      "\xFF",
                                                      "#",
                                                      "  "};

class Run {
public:
    Run(std::string_view input, std::string path) : ops_(input), path_(std::move(path)) {}

    void Go() {
        // The last byte is the number of operations, the bytes before it their arguments, and
        // what remains is the file.
        std::string_view input = ops_.Rest();
        const std::size_t count = input.empty() ? 0 : static_cast<std::uint8_t>(input.back()) % 24;
        // A last byte from 128 up reads the file in the common grammar.
        ref_.nextCommon = !input.empty() && static_cast<std::uint8_t>(input.back()) >= 128;
        doc_.LineGrammar(ref_.nextCommon ? Halvet::Grammar::Common : Halvet::Grammar::Exact);
        ref_.commonGrammar = ref_.nextCommon;  // a new object holds nothing: at once
        input.remove_suffix(input.empty() ? 0 : 1);
        const std::size_t argumentBytes = std::min(input.size(), count * 12);
        ops_ = Operations(input.substr(input.size() - argumentBytes));
        WriteBytes(path_, input.substr(0, input.size() - argumentBytes));

        doc_.Path(path_);
        DoRead();
        CompareQueries(doc_, ref_);
        for (std::size_t i = 0; i < count; ++i) {
            Step(ops_.Byte());
            if (saved_) {
                CheckSavedFile();
                saved_ = false;
            }
            CompareQueries(doc_, ref_);
        }
        if (!pathSet_) {
            doc_.Path(path_);
            pathSet_ = true;
        }
        FinalChecks();
    }

private:
    void Step(std::uint8_t kind) {
        // The edits of repeated keys take the high bytes of the first three steps, so that the
        // seeds keep their meaning.
        if (kind >= 200 && kind % 20 < 3) {
            RepeatedKeyStep(kind % 20);
            return;
        }
        switch (kind % 20) {
            case 0:
            case 1:
            case 2: {
                const std::string section = SectionText();
                const std::string key = KeyText(section);
                const std::string value = Text();
                DoSetValue(section, key, value);
                break;
            }
            case 3: {
                const std::string section = SectionText();
                Check(doc_.Delete(section) == RefDelete(section, {}), "Delete of a section");
                break;
            }
            case 4: {
                const std::string section = SectionText();
                const std::string key = KeyText(section);
                Check(doc_.Delete(section, key) == RefDelete(section, key), "Delete of a key");
                break;
            }
            case 5:
                Check(doc_.Save() == RefSave(), "Save result");
                break;
            case 6:
                DoRead();
                break;
            case 7:
                doc_.Mode(!doc_.Mode());
                break;
            case 8:
                doc_.Release();
                ref_ = {};
                pathSet_ = false;
                break;
            case 9:
                doc_.Path(pathSet_ ? "" : path_);
                pathSet_ = !pathSet_;
                break;
            case 10:
            case 11:
                doc_.KeepLayout(!doc_.KeepLayout());
                ref_.keepLayout = !ref_.keepLayout;
                break;
            case 12: {
                // A save that the class calls needless must be one: the tool then writes nothing.
                const bool wouldChange = doc_.SaveWouldChange();
                ref_.Rebuild();
                const std::string bytes = doc_.SaveBytes();
                Check(bytes == ref_.Bytes(), "SaveBytes: the bytes of the reference");
                Check(wouldChange || bytes == lastRead_, "SaveWouldChange: false for new bytes");
                break;
            }
            case 13:
                DoReadBytes();
                break;
            case 14:
                // Takes effect at the next read, and at once on an object that holds nothing.
                ref_.nextCommon = !ref_.nextCommon;
                doc_.LineGrammar(ref_.nextCommon ? Halvet::Grammar::Common
                                                 : Halvet::Grammar::Exact);
                if (ref_.lines.empty() && ref_.sections.empty()) {
                    ref_.commonGrammar = ref_.nextCommon;
                }
                break;
            case 15:
                ref_.ignoreCase = !ref_.ignoreCase;
                doc_.IgnoreCase(ref_.ignoreCase);
                break;
            case 16:
                ref_.first = !ref_.first;
                doc_.FirstNamesake(ref_.first);
                break;
            case 17:
                ref_.uncomment = !ref_.uncomment;
                doc_.Uncomment(ref_.uncomment);
                break;
            case 18:
                MoveOrCopy(ops_.Byte());
                break;
            default:
                RandomQueries();
                break;
        }
    }

    // The document moved out and back, or copied: the moved-from object is empty, and the one
    // moved back (or the copy) answers as the original did.
    void MoveOrCopy(std::uint8_t how) {
        if (how % 2 == 0) {
            Halvet moved(std::move(doc_));
            Check(doc_.SectCount() == 0 && doc_.GetValue("", "", "none") == "none" &&
                      doc_.FindSect("") == -1,
                  "moved-from: empty");
            CompareQueries(moved, ref_);
            doc_ = std::move(moved);
        } else {
            const Halvet copy(doc_);
            CompareQueries(copy, ref_);
            doc_ = copy;
        }
    }

    std::string Text() {
        const std::uint8_t length = ops_.Byte() % 6;
        std::string text;
        for (std::uint8_t i = 0; i < length; ++i) {
            text += kPieces[ops_.Byte() % kPieces.size()];
        }
        return text;
    }

    std::string SectionText() {
        const std::uint8_t pick = ops_.Byte();
        const auto& sections = ref_.sections;
        if (pick < 192 && !sections.empty()) {
            return std::string(ref_.Name(sections[pick % sections.size()]));
        }
        return Text();
    }

    std::string KeyText(const std::string& section) {
        const std::uint8_t pick = ops_.Byte();
        const int found = ref_.InEffect(section);
        if (pick < 192 && found >= 0 && !Section(found).keys.empty()) {
            const auto& keys = Section(found).keys;
            return std::string(ref_.Key(keys[pick % keys.size()]));
        }
        return Text();
    }
    RefSection& Section(int number) { return ref_.sections[static_cast<std::size_t>(number)]; }

    void DoRead() {
        Reference read;
        const std::string bytes = ReadBytes(path_);
        const bool expected =
            pathSet_ && !bytes.empty() && Reference::Parse(bytes, read, ref_.nextCommon);
        Check(doc_.Read() == expected, "Read result");
        if (expected) {
            lastRead_ = bytes;
        }
        Adopt(expected, read);
    }

    // ReadBytes of a text of pieces, or of the file's own bytes.
    void DoReadBytes() {
        const std::string bytes = ops_.Byte() < 128 ? ReadBytes(path_) : Text();
        Reference read;
        const bool expected = !bytes.empty() && Reference::Parse(bytes, read, ref_.nextCommon);
        Check(doc_.ReadBytes(bytes) == expected, "ReadBytes result");
        if (expected) {
            lastRead_ = bytes;
        }
        Adopt(expected, read);
    }

    void Adopt(bool read, Reference& file) {
        if (read) {
            file.keepLayout = ref_.keepLayout;
            file.nextCommon = ref_.nextCommon;
            file.first = ref_.first;
            file.ignoreCase = ref_.ignoreCase;
            file.uncomment = ref_.uncomment;
            ref_ = std::move(file);
        }
    }

    // Whether a key line of these texts reads back as them in the common grammar.
    static bool ReadsBack(std::string_view section, std::string_view key, std::string_view value) {
        for (const std::string_view text : {section, key, value}) {
            if (Trim(text) != text) {
                return false;
            }
        }
        return key.find('=') == std::string_view::npos && !key.starts_with('#') &&
               !key.starts_with(';') && !(key.starts_with('[') && value.ends_with(']'));
    }

    // A new key line of the common grammar, written like the last key line of the section, else of
    // the document.
    [[nodiscard]] std::string Compose(int section, const std::string& key,
                                      const std::string& value) {
        if (!ref_.commonGrammar) {
            return key + "=" + value;
        }
        std::string_view model;
        if (section >= 0 && !Section(section).keys.empty()) {
            model = LinesOf(Section(section).keys.back().text).front();
        } else {
            for (auto s = ref_.sections.rbegin(); s != ref_.sections.rend() && model.empty(); ++s) {
                if (!s->keys.empty()) {
                    model = LinesOf(s->keys.back().text).front();
                }
            }
        }
        if (model.find('=') == std::string_view::npos) {
            return key + "=" + value;
        }
        const std::size_t equals = model.find('=');
        const std::string_view indent = model.substr(0, Indent(model));
        const std::string_view name = Trim(model.substr(0, equals));
        const std::size_t nameEnd =
            name.empty() ? indent.size()
                         : static_cast<std::size_t>(name.data() - model.data()) + name.size();
        const std::string_view rest = model.substr(equals + 1);
        const std::size_t valueAt = rest.find_first_not_of(kBlanks);
        const std::string_view after =
            value.empty()
                ? std::string_view{}
                : rest.substr(0, valueAt == std::string_view::npos ? rest.size() : valueAt);
        // Blanks before the "=" of an empty key would indent the line.
        const std::string before =
            key.empty() ? "" : std::string(model.substr(nameEnd, equals - nameEnd));
        return std::string(indent) + key + before + "=" + std::string(after) + value;
    }

    // Whether SetValue takes these texts.
    [[nodiscard]] bool SetTakes(const std::string& section, const std::string& key,
                                const std::string& value) const {
        const auto holdsLineEnd = [](std::string_view text) {
            return text.find_first_of("\r\n") != std::string_view::npos;
        };
        const bool encodable =
            ref_.encoding == Encoding::Utf8 || (IsUtf8(section) && IsUtf8(key) && IsUtf8(value));
        return pathSet_ && !holdsLineEnd(section) && !holdsLineEnd(key) && !holdsLineEnd(value) &&
               encodable && (!ref_.commonGrammar || ReadsBack(section, key, value));
    }

    // The section SetValue sets the key in, and the key line it replaces there (or -1).
    [[nodiscard]] std::pair<int, int> SetTarget(const std::string& section,
                                                const std::string& key) const {
        int target = -1;
        int keyNo = -1;
        if (ref_.LastWins()) {
            std::tie(target, keyNo) = ref_.KeyInEffect(section, key);
            if (target < 0) {
                target = ref_.InEffect(section);
            }
        } else if (target = ref_.InEffect(section); target >= 0) {
            const auto& keys = ref_.sections[static_cast<std::size_t>(target)].keys;
            for (std::size_t k = 0; k < keys.size() && keyNo < 0; ++k) {
                if (ref_.Same(ref_.Key(keys[k]), key)) {
                    keyNo = static_cast<int>(k);
                }
            }
        }
        return {target, keyNo};
    }

    // A key line with its value replaced as SetValue replaces it.
    void Replace(RefLine& old, const std::string& value) const {
        if (ref_.commonGrammar) {
            // The key line's bytes around its value stay; the value's lines after it go.
            const std::string line(LinesOf(old.text).front());
            const std::size_t equals = line.find('=');
            std::size_t begin = line.find_first_not_of(kBlanks, equals + 1);
            std::size_t end = line.find_last_not_of(kBlanks);
            if (begin == std::string::npos) {
                begin = line.size();
                end = line.size();
            } else {
                ++end;
            }
            old.text = line.substr(0, begin) + value + line.substr(end);
        } else {
            old.text = std::string(KeyNameOf(old.text)) + "=" + value;
        }
        // The line keeps its end, none for a last line that had none: the save gives it one if
        // it is no longer last.
        old.edited = true;
    }

    // A new key line after the last of section target, or a new section for -1.
    void AddLine(int target, const std::string& section, const std::string& key,
                 const std::string& value) {
        if (target >= 0) {
            Section(target).keys.push_back(
                {Compose(target, key, value), Kind::Key, ref_.common, 0, true});
            return;
        }
        RefSection added{{"[" + section + "]", Kind::Section, ref_.common, 0, true},
                         {{Compose(-1, key, value), Kind::Key, ref_.common, 0, true}}};
        if (ref_.commonGrammar && section.empty()) {
            added.header = {"", Kind::Other, "", 0};
            ref_.sections.insert(ref_.sections.begin(), added);
        } else {
            ref_.sections.push_back(added);
        }
    }

    void DoSetValue(const std::string& section, const std::string& key, const std::string& value) {
        bool expected = false;
        if (SetTakes(section, key, value)) {
            const auto [target, keyNo] = SetTarget(section, key);
            if (keyNo >= 0) {
                Replace(Section(target).keys[static_cast<std::size_t>(keyNo)], value);
            } else if (target >= 0 && ref_.uncomment && ref_.KeepsLayout() &&
                       ref_.Uncomment(Section(target), key, value)) {
                // The key took the place of a line that held it commented out.
            } else {
                AddLine(target, section, key, value);
            }
            expected = doc_.Mode() ? RefSave() : true;
        }
        Check(doc_.SetValue(section, key, value) == expected, "SetValue result");
    }

    // AddValue, SetAll and DeleteAll, with a test of the values that takes every line, those of
    // one value, or those that hold an "a".
    void RepeatedKeyStep(int which) {
        const std::string section = SectionText();
        const std::string key = KeyText(section);
        const std::string value = Text();
        const std::uint8_t how = ops_.Byte();
        const std::string wanted = how % 3 == 1 ? Text() : std::string();
        Halvet::ValueMatch matches;
        if (how % 3 == 1) {
            matches = [wanted](std::string_view v) { return v == wanted; };
        } else if (how % 3 == 2) {
            matches = [](std::string_view v) { return v.find('a') != std::string_view::npos; };
        }
        bool expected = false;
        if (which == 0) {
            if (SetTakes(section, key, value)) {
                AddLine(SetTarget(section, key).first, section, key, value);
                expected = doc_.Mode() ? RefSave() : true;
            }
            Check(doc_.AddValue(section, key, value) == expected, "AddValue result");
        } else if (which == 1) {
            if (SetTakes(section, key, value)) {
                if (!RefEditMatching(section, key, matches, &value)) {
                    AddLine(SetTarget(section, key).first, section, key, value);
                }
                expected = doc_.Mode() ? RefSave() : true;
            }
            Check(doc_.SetAll(section, key, value, matches) == expected, "SetAll result");
        } else {
            if (!ref_.sections.empty()) {
                const bool matched = RefEditMatching(section, key, matches, nullptr);
                expected = doc_.Mode() ? RefSave() : matched;
            }
            Check(doc_.DeleteAll(section, key, matches) == expected, "DeleteAll result");
        }
    }

    // The key lines of the name that Delete walks whose value matches: removed, but for the last,
    // which value replaces when given. Whether any matched.
    bool RefEditMatching(const std::string& section, const std::string& key,
                         const Halvet::ValueMatch& matches, const std::string* value) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (std::size_t s = 0; s < ref_.sections.size(); ++s) {
            const RefSection& each = ref_.sections[s];
            if (!ref_.Same(ref_.Name(each), section)) {
                continue;
            }
            if (each.keys.empty()) {
                if (ref_.commonGrammar) {
                    continue;
                }
                break;
            }
            for (std::size_t k = 0; k < each.keys.size(); ++k) {
                if (ref_.Same(ref_.Key(each.keys[k]), key) &&
                    (!matches || matches(ref_.Value(each.keys[k])))) {
                    found.emplace_back(s, k);
                }
            }
        }
        if (found.empty()) {
            return false;
        }
        if (value != nullptr) {
            const auto [s, k] = found.back();
            Replace(ref_.sections[s].keys[k], *value);
            found.pop_back();
        }
        // From the back, so that the places before each stay where they were.
        std::reverse(found.begin(), found.end());
        for (const auto& [s, k] : found) {
            auto& keys = ref_.sections[s].keys;
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(k));
        }
        if (!ref_.sections.empty() && Reference::Headless(ref_.sections.front()) &&
            ref_.sections.front().keys.empty()) {
            ref_.sections.erase(ref_.sections.begin());
        }
        return true;
    }

    bool RefDelete(const std::string& section, const std::string& key) {
        if (ref_.sections.empty()) {
            return false;
        }
        bool changed = false;
        if (key.empty()) {
            const auto kept = std::erase_if(ref_.sections, [&](const RefSection& s) {
                return ref_.Same(ref_.Name(s), section);
            });
            changed = kept > 0;
        } else {
            for (RefSection& s : ref_.sections) {
                if (!ref_.Same(ref_.Name(s), section)) {
                    continue;
                }
                if (s.keys.empty()) {
                    if (ref_.commonGrammar) {
                        continue;
                    }
                    break;
                }
                changed = std::erase_if(s.keys,
                                        [&](const RefLine& line) {
                                            return ref_.Same(ref_.Key(line), key);
                                        }) > 0 ||
                          changed;
            }
            if (!ref_.sections.empty() && Reference::Headless(ref_.sections.front()) &&
                ref_.sections.front().keys.empty()) {
                ref_.sections.erase(ref_.sections.begin());
            }
        }
        return doc_.Mode() ? RefSave() : changed;
    }

    // Save rebuilds the lines also when it then fails to write.
    bool RefSave() {
        ref_.Rebuild();
        saved_ = pathSet_;
        return pathSet_;
    }

    void RandomQueries() {
        const std::int32_t number = static_cast<std::int32_t>(ops_.Byte()) - 128;
        const std::string section = SectionText();
        const std::string key = KeyText(section);
        const std::string fallback = Text();
        const auto& sections = ref_.sections;
        const std::size_t count = sections.size();

        const bool inRange = number >= 0 && static_cast<std::size_t>(number) < count;
        const std::string_view name =
            inRange ? ref_.Name(sections[static_cast<std::size_t>(number)]) : "";
        Check(doc_.GetSect(number) == name, "GetSect");
        if (number >= 0) {
            Check(doc_.KeyCount(number, section) ==
                      (inRange ? static_cast<std::int32_t>(
                                     sections[static_cast<std::size_t>(number)].keys.size())
                               : 0),
                  "KeyCount by number");
        }
        const int found = ref_.InEffect(section);
        Check(doc_.FindSect(section) == found, "FindSect");
        const auto* seen = found >= 0 ? &sections[static_cast<std::size_t>(found)] : nullptr;
        std::size_t byName = seen != nullptr ? seen->keys.size() : 0;
        if (section.empty()) {
            byName = 0;  // no name asks for the whole model's count
            for (const RefSection& s : sections) {
                byName += s.keys.size();
            }
        }
        Check(doc_.KeyCount(number < 0 ? number : -1, section) == static_cast<std::int32_t>(byName),
              "KeyCount by name");
        const bool keyInRange =
            seen != nullptr && number >= 0 && static_cast<std::size_t>(number) < seen->keys.size();
        Check(doc_.GetKey(section, number) ==
                  (keyInRange ? ref_.Key(seen->keys[static_cast<std::size_t>(number)]) : ""),
              "GetKey");
        // By number: every key of that section, and one past its last.
        const std::vector<RefLine>* numbered =
            inRange ? &sections[static_cast<std::size_t>(number)].keys : nullptr;
        const std::size_t numberedKeys = numbered != nullptr ? numbered->size() : 0;
        for (std::size_t k = 0; k <= numberedKeys; ++k) {
            Check(doc_.GetKey(number, static_cast<std::int32_t>(k)) ==
                      (k < numberedKeys ? ref_.Key((*numbered)[k]) : ""),
                  "GetKey by number");
        }
        const auto [inSection, keyNo] = ref_.KeyInEffect(section, key);
        const std::string expected =
            inSection < 0 ? fallback
                          : ref_.Value(Section(inSection).keys[static_cast<std::size_t>(keyNo)]);
        Check(doc_.GetValue(section, key, fallback) == expected, "GetValue");
    }

    // Every save writes exactly what the reference rebuilds; where each key line reads back as a
    // key line, the file also reads back as the model.
    void CheckSavedFile() {
        const std::string saved = ReadBytes(path_);
        Check(saved == ref_.Bytes(), "saved file: the bytes of the reference's rebuild");
        if (ref_.KeyLinesReadAsKeyLines()) {
            Check(SameModel(Reference::Parse(saved, ref_.commonGrammar).sections, ref_.sections),
                  "saved file: reads back as the model");
        }
    }

    void FinalChecks() {
        if (!pathSet_) {
            return;
        }
        for (const char* const what : {"final Save", "second Save"}) {
            Check(doc_.Save(), what);
            RefSave();
            CheckSavedFile();
        }
        const std::string saved = ReadBytes(path_);

        // Read back, the file holds what the grammar makes of its lines, and saves as the
        // reference rebuilds that.
        Reference back = Reference::Parse(saved, ref_.commonGrammar);
        back.keepLayout = ref_.keepLayout;
        Halvet again;
        again.Path(path_);
        again.KeepLayout(doc_.KeepLayout());
        again.LineGrammar(ref_.commonGrammar ? Halvet::Grammar::Common : Halvet::Grammar::Exact);
        Check(again.Read(), "Read of the saved file");
        CompareQueries(again, back);
        Check(again.Save(), "Save of the read-back document");
        back.Rebuild();
        const std::string resaved = ReadBytes(path_);
        Check(resaved == back.Bytes(), "read back and saved: the bytes of the reference's rebuild");
        if (ref_.KeyLinesReadAsKeyLines()) {
            Check(resaved == saved, "read back and saved: the same bytes");
        }
    }

    Operations ops_;
    std::string path_;
    std::string lastRead_;  // the bytes of the last successful Read or ReadBytes
    Halvet doc_;
    Reference ref_;
    bool pathSet_ = true;
    bool saved_ = false;  // a save wrote the file; its bytes are checked after the step
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch;
    static const std::string path = scratch.File();
    // Every read of the input cuts its file in one pass or in up to five parts of a few bytes, as
    // the input's size picks, so that the checks against the reference hold for a cut in parts.
    halvet::detail::CutSplitting() = {1 + (size / 5) % 16, 1 + size % 5};
    // Lookups go through the name index from no sections and keys on, or from a few, at once or
    // after a few walks, so that edits cross the thresholds both ways.
    halvet::detail::IndexFrom() = {static_cast<std::int32_t>(size % 3),
                                   static_cast<std::int32_t>((size / 3) % 3),
                                   static_cast<std::int32_t>((size / 9) % 3)};
    Run(std::string_view(reinterpret_cast<const char*>(data), size), path).Go();
    return 0;
}
