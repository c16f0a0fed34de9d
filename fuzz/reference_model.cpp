#include "reference_model.hpp"

#include <algorithm>
#include <cstddef>

#include "fail.hpp"
#include "line_text.hpp"

namespace halvet::fuzz {

namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

}  // namespace

std::string_view Reference::Name(const RefSection& section) const {
    if (Headless(section)) {
        return {};
    }
    return Rules().SectionName(section.header.text);
}

std::string_view Reference::Key(const RefLine& line) const { return Rules().KeyName(line.text); }

std::string Reference::Value(const RefLine& line) const { return Rules().Value(line.text); }

bool Reference::Same(std::string_view a, std::string_view b) const {
    if (!ignoreCase) {
        return a == b;
    }
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return Lower(x) == Lower(y); });
}

bool Reference::LastWins() const { return Rules().LastNamesakeWins() && !first; }

bool Reference::KeepsLayout() const { return keepLayout || Rules().AlwaysKeepsLayout(); }

int Reference::InEffect(std::string_view name) const {
    int found = -1;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (Same(Name(sections[i]), name) && (found < 0 || LastWins())) {
            found = static_cast<int>(i);
        }
    }
    return found;
}

std::vector<const RefLine*> Reference::KeysByName(std::string_view name) const {
    std::vector<const RefLine*> keys;
    const int found = InEffect(name);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const bool counts =
            Rules().MergesSections() ? Same(Name(sections[i]), name) : static_cast<int>(i) == found;
        if (!counts) {
            continue;
        }
        for (const RefLine& key : sections[i].keys) {
            keys.push_back(&key);
        }
    }
    return keys;
}

std::pair<int, int> Reference::KeyInEffect(std::string_view section, std::string_view key) const {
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

// A UTF-16 mark makes the file UTF-16, read as UTF-8; CR LF, CR and LF each end a line; a
// leading UTF-8 byte-order mark is no part of the first line.
bool Reference::Parse(std::string_view raw, Reference& file, Halvet::Grammar grammar) {
    file = {};
    file.grammar = grammar;
    const ReferenceGrammar& rules = file.Rules();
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
    bool underKey = false;  // the last line was a key's
    std::size_t keyIndent = 0;
    // The lines under a key's value that it passes over while it may still go on.
    std::vector<std::pair<std::string, std::string>> passed;
    const auto addLine = [&](std::string_view line, const std::string& ending) {
        const Kind kind = rules.KindOf(line);
        const int id = static_cast<int>(file.lines.size()) + 1;
        file.lines.push_back({std::string(line), kind, ending, id});
        underKey = false;
        if (kind == Kind::Section) {
            file.sections.push_back({file.lines.back(), {}});
        } else if (kind == Kind::Key) {
            if (rules.HeadlessSection() && file.sections.empty()) {
                file.sections.push_back({{"", Kind::Other, "", 0}, {}});
            }
            if (!file.sections.empty()) {
                file.sections.back().keys.push_back(file.lines.back());
                underKey = true;
                keyIndent = Indent(line);
            }
        }
    };
    const auto endPassedOver = [&] {
        for (const auto& [text, ending] : passed) {
            addLine(text, ending);
        }
        passed.clear();
    };
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        const std::string_view line = bytes.substr(0, end);
        std::string ending;
        if (end != std::string_view::npos) {
            const bool pair =
                bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
            ending = pair ? "\r\n" : bytes.substr(end, 1);
        }
        crlf += ending == "\r\n" ? 1 : 0;
        lf += ending == "\n" ? 1 : 0;
        cr += ending == "\r" ? 1 : 0;
        if (underKey && rules.PassedOver(line)) {
            passed.emplace_back(line, ending);
        } else if (underKey &&
                   rules.ContinuesValue(LinesOf(file.lines.back().text).back(), line, keyIndent)) {
            RefLine& unit = file.lines.back();
            for (const auto& [text, lineEnd] : passed) {
                unit.text += unit.end;
                unit.text += text;
                unit.end = lineEnd;
            }
            passed.clear();
            unit.text += unit.end;
            unit.text += line;
            unit.end = ending;
            file.sections.back().keys.back() = unit;
        } else {
            endPassedOver();
            addLine(line, ending);
        }
        if (end == std::string_view::npos) {
            break;
        }
        bytes.remove_prefix(end + ending.size());
    }
    endPassedOver();
    if (lf > crlf && lf > cr) {
        file.common = "\n";
    } else if (cr > crlf && cr > lf) {
        file.common = "\r";
    }
    return true;
}

Reference Reference::Parse(std::string_view raw, Halvet::Grammar grammar) {
    Reference file;
    Check(Parse(raw, file, grammar), "a saved file decodes");
    return file;
}

bool Reference::Takes(const std::string& section, const std::string& key,
                      const std::string& value) const {
    const auto holdsLineEnd = [](std::string_view text) {
        return text.find_first_of("\r\n") != std::string_view::npos;
    };
    const bool encodable =
        encoding == Encoding::Utf8 || (IsUtf8(section) && IsUtf8(key) && IsUtf8(value));
    return !holdsLineEnd(section) && !holdsLineEnd(key) && !holdsLineEnd(value) && encodable &&
           Rules().TakesTexts(section, key, value);
}

std::pair<int, int> Reference::SetTarget(const std::string& section, const std::string& key) const {
    int target = -1;
    int keyNo = -1;
    if (LastWins()) {
        std::tie(target, keyNo) = KeyInEffect(section, key);
        if (target < 0) {
            target = InEffect(section);
        }
    } else if (target = InEffect(section); target >= 0) {
        const auto& keys = sections[static_cast<std::size_t>(target)].keys;
        for (std::size_t k = 0; k < keys.size() && keyNo < 0; ++k) {
            if (Same(Key(keys[k]), key)) {
                keyNo = static_cast<int>(k);
            }
        }
    }
    return {target, keyNo};
}

void Reference::Replace(RefLine& old, const std::string& value) const {
    old.text = Rules().Replaced(old.text, value);
    // The line keeps its end, none for a last line that had none: the save gives it one if it is
    // no longer last.
    old.edited = true;
}

// Like the last key line of the section, else of the document.
std::string Reference::Compose(int section, const std::string& key,
                               const std::string& value) const {
    std::string_view model;
    if (section >= 0 && !sections[static_cast<std::size_t>(section)].keys.empty()) {
        model = LinesOf(sections[static_cast<std::size_t>(section)].keys.back().text).front();
    } else {
        for (auto s = sections.rbegin(); s != sections.rend() && model.empty(); ++s) {
            if (!s->keys.empty()) {
                model = LinesOf(s->keys.back().text).front();
            }
        }
    }
    return Rules().NewKeyLine(model, key, value);
}

void Reference::AddLine(int target, const std::string& section, const std::string& key,
                        const std::string& value) {
    if (target >= 0) {
        sections[static_cast<std::size_t>(target)].keys.push_back(
            {Compose(target, key, value), Kind::Key, common, 0, true});
        return;
    }
    RefSection added{{"[" + section + "]", Kind::Section, common, 0, true},
                     {{Compose(-1, key, value), Kind::Key, common, 0, true}}};
    if (Rules().HeadlessSection() && section.empty()) {
        added.header = {"", Kind::Other, "", 0};
        sections.insert(sections.begin(), added);
    } else {
        sections.push_back(added);
    }
}

bool Reference::EditMatching(const std::string& section, const std::string& key,
                             const Halvet::ValueMatch& matches, const std::string* value) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const RefSection& each = sections[s];
        if (!Same(Name(each), section)) {
            continue;
        }
        if (each.keys.empty()) {
            if (!Rules().EmptyNamesakeEndsWalk()) {
                continue;
            }
            break;
        }
        for (std::size_t k = 0; k < each.keys.size(); ++k) {
            if (Same(Key(each.keys[k]), key) && (!matches || matches(Value(each.keys[k])))) {
                found.emplace_back(s, k);
            }
        }
    }
    if (found.empty()) {
        return false;
    }
    if (value != nullptr) {
        const auto [s, k] = found.back();
        Replace(sections[s].keys[k], *value);
        found.pop_back();
    }
    // From the back, so that the places before each stay where they were.
    std::reverse(found.begin(), found.end());
    for (const auto& [s, k] : found) {
        auto& keys = sections[s].keys;
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(k));
    }
    DropEmptyHeadless();
    return true;
}

bool Reference::Delete(const std::string& section, const std::string& key) {
    if (key.empty()) {
        return std::erase_if(sections,
                             [&](const RefSection& s) { return Same(Name(s), section); }) > 0;
    }
    bool changed = false;
    for (RefSection& s : sections) {
        if (!Same(Name(s), section)) {
            continue;
        }
        if (s.keys.empty()) {
            if (!Rules().EmptyNamesakeEndsWalk()) {
                continue;
            }
            break;
        }
        changed =
            std::erase_if(s.keys, [&](const RefLine& line) { return Same(Key(line), key); }) > 0 ||
            changed;
    }
    DropEmptyHeadless();
    return changed;
}

// The section "" stands only while it holds keys.
void Reference::DropEmptyHeadless() {
    if (!sections.empty() && Headless(sections.front()) && sections.front().keys.empty()) {
        sections.erase(sections.begin());
    }
}

void Reference::Rebuild() {
    Relayout();
    EndLines();
}

// The rebuild without the line ends that a save gives.
void Reference::Relayout() {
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
void Reference::RebuildByDesign() {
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
void Reference::RebuildKeepingLayout() {
    const ReferenceGrammar& rules = Rules();
    std::vector<RefLine> rebuilt;
    std::vector<bool> written(sections.size(), false);
    RefSection* current = nullptr;
    std::size_t insertAt = 0;
    bool pastHeader = false;
    // The section "" stands from the top of the file to the first header.
    if (!sections.empty() && Headless(sections.front())) {
        current = &sections.front();
        written[0] = true;
    }
    std::size_t headerEnd = 0;
    std::vector<std::pair<int, std::size_t>> keyEnds;  // the written key lines: id, the place after
    // Skipping what goes on with the value above for other programs.
    const auto after = [&](std::size_t at) {
        while (at > 0 && at < rebuilt.size() &&
               rules.ContinuesForOthers(rebuilt[at - 1].text, rebuilt[at].text)) {
            ++at;
        }
        return at;
    };
    const auto closeSection = [&] {
        if (current == nullptr) {
            return;
        }
        // A new key follows the key line that stood before it in the section when it was added
        // (new keys follow the last; an uncommented line may stand after them); those before
        // any go after the header, or above the blank lines over the first header.
        std::vector<std::pair<std::size_t, std::vector<RefLine>>> groups;
        std::size_t leading = headerEnd;
        if (keyEnds.empty()) {
            leading = insertAt;
            if (Headless(*current)) {
                leading = rebuilt.size();
                while (leading > insertAt && Trim(rebuilt[leading - 1].text).empty()) {
                    --leading;
                }
            } else if (rules.NewKeysBelowIndentedLines()) {
                for (std::size_t i = insertAt; i < rebuilt.size(); ++i) {
                    const std::string_view text = rebuilt[i].text;
                    if (rebuilt[i].kind == Kind::Other && !rules.PassedOver(text) &&
                        Indent(text) > 0) {
                        leading = i + 1;
                    }
                }
            }
        }
        std::size_t at = leading;
        bool opened = false;
        for (const RefLine& key : current->keys) {
            if (key.id != 0) {
                for (const auto& [id, end] : keyEnds) {
                    at = id == key.id ? after(end) : at;
                }
                opened = false;
                continue;
            }
            if (!opened) {
                groups.push_back({at, {}});
                opened = true;
            }
            groups.back().second.push_back(key);
        }
        // From the back, so that the places before each stay where they were.
        for (std::size_t g = groups.size(); g-- > 0;) {
            const auto& [place, keys] = groups[g];
            rebuilt.insert(rebuilt.begin() + static_cast<std::ptrdiff_t>(place), keys.begin(),
                           keys.end());
        }
        current = nullptr;
        keyEnds.clear();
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
                    headerEnd = rebuilt.size();
                }
            }
        } else if (line.kind == Kind::Key && (pastHeader || rules.HeadlessSection())) {
            if (current == nullptr) {
                continue;
            }
            for (const RefLine& key : current->keys) {
                if (key.id == line.id) {
                    rebuilt.push_back(key.edited ? key : line);
                    insertAt = rebuilt.size();
                    keyEnds.emplace_back(key.id, rebuilt.size());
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
    std::vector<RefLine> separated;
    for (std::size_t i = 0; i < rebuilt.size(); ++i) {
        separated.push_back(rebuilt[i]);
        if (i + 1 < rebuilt.size() && rebuilt[i].kind == Kind::Key &&
            rules.ContinuesValue(LinesOf(rebuilt[i].text).back(),
                                 LinesOf(rebuilt[i + 1].text).front(), Indent(rebuilt[i].text))) {
            separated.push_back({"", Kind::Other, common});
        }
    }
    lines = std::move(separated);
}

// After a rebuild every line is a line of the last rebuild, and the model's lines are those
// the rebuild wrote for them.
void Reference::Settle() {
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
void Reference::EndLines() {
    std::string previous;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        RefLine& line = lines[i];
        if (line.end.empty() && !(KeepsLayout() && i + 1 == lines.size() && !line.text.empty())) {
            line.end = common;
        }
        if (previous == "\r" && line.text.empty() && line.end == "\n") {
            line.end = "\r\n";
        }
        previous = line.end;
    }
}

// Uncomment's rule, in the lines as last read or rebuilt: of those from the section's header to the
// next header, the last that holds the key commented out (a ";" or "#", blanks around it, then a
// key line of that name, the name without the blanks around it) with the new value, or else the
// last with any value, becomes the key line, numbered by its place, written as the grammar writes
// an uncommented line, and left alone where it would join a neighbouring key line's value.
bool Reference::Uncomment(RefSection& section, std::string_view key, const std::string& value) {
    const ReferenceGrammar& rules = Rules();
    if (!Headless(section) && section.header.id == 0) {
        return false;  // a new section holds no lines yet
    }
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
        if (rules.KindOf(keyLine) != Kind::Key) {
            continue;
        }
        const std::string_view name = Trim(rules.KeyName(keyLine));
        if (!Same(name, key)) {
            continue;
        }
        const bool holdsValue = rules.Value(keyLine) == value;
        if (foundValue && !holdsValue) {
            continue;
        }
        foundValue = holdsValue;
        found = at;
        text = rules.Uncommented(indent, keyLine, name, value);
    }
    if (found == lines.size()) {
        return false;
    }
    if ((found > 0 && lines[found - 1].kind == Kind::Key &&
         rules.ContinuesValue(LinesOf(lines[found - 1].text).back(), text,
                              Indent(LinesOf(lines[found - 1].text).front()))) ||
        (found + 1 < lines.size() &&
         rules.ContinuesValue(text, LinesOf(lines[found + 1].text).front(), Indent(text)))) {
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

// The mark again when the file had one or the first line
// begins with its bytes, then every line with its end; in UTF-16 when the file was.
std::string Reference::Bytes() const {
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

bool Reference::KeyLinesReadAsKeyLines() const {
    const ReferenceGrammar& rules = Rules();
    return std::all_of(sections.begin(), sections.end(), [&](const RefSection& section) {
        return std::all_of(section.keys.begin(), section.keys.end(),
                           [&](const RefLine& key) { return rules.ReadsBackAsKey(key.text); });
    });
}

}  // namespace halvet::fuzz
