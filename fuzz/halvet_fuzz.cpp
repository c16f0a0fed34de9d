// Fuzz target: the input's front is a settings file, its back a sequence of queries, edits, saves
// and reads. They run on a Halvet object and on a plain reference side by side: every answer must
// match, every saved file must hold exactly the bytes of the reference's own rebuild, and a saved
// file must read back as the model wherever its lines read as what they were written as.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <halvet/halvet.hpp>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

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

struct RefLine {
    std::string text;
    Kind kind;  // for a line a save wrote from the model, the kind it was written as
};

struct RefSection {
    std::string header;
    std::vector<std::string> keys;
    bool operator==(const RefSection&) const = default;
};

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// The reference document: the lines as last read or saved, the section model, and whether the
// file last read began with a byte-order mark.
struct Reference {
    std::vector<RefLine> lines;
    std::vector<RefSection> sections;
    bool mark = false;

    // An independent reading of a file: CR LF, CR and LF each end a line, a leading UTF-8
    // byte-order mark is no part of the first line.
    static Reference Parse(std::string_view bytes) {
        Reference file;
        file.mark = bytes.starts_with(kMark);
        if (file.mark) {
            bytes.remove_prefix(kMark.size());
        }
        while (!bytes.empty()) {
            const std::size_t end = bytes.find_first_of("\r\n");
            const std::string_view line = bytes.substr(0, end);
            const Kind kind = KindOf(line);
            file.lines.push_back({std::string(line), kind});
            if (kind == Kind::Section) {
                file.sections.push_back({std::string(line), {}});
            } else if (kind == Kind::Key && !file.sections.empty()) {
                file.sections.back().keys.emplace_back(line);
            }
            if (end == std::string_view::npos) {
                break;
            }
            const bool crlf =
                bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
            bytes.remove_prefix(end + (crlf ? 2 : 1));
        }
        return file;
    }

    // The rebuild before a save, out of place and plain: other lines stay in their order; the
    // model's sections take the places of the old headers by position, the rest follow the last
    // line, and each but the first stands after a blank line; old key lines are dropped, except
    // those above the first header; nothing left makes one empty line.
    void Rebuild() {
        std::vector<RefLine> rebuilt;
        std::size_t next = 0;
        bool pastHeader = false;
        const auto writeSection = [&] {
            if (next > 0 && !rebuilt.back().text.empty()) {
                rebuilt.push_back({"", Kind::Other});
            }
            rebuilt.push_back({sections[next].header, Kind::Section});
            for (const std::string& key : sections[next].keys) {
                rebuilt.push_back({key, Kind::Key});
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
            rebuilt.push_back({"", Kind::Other});
        }
        lines = std::move(rebuilt);
    }

    // What a save writes after Rebuild: the mark again when the file had one or the first line
    // begins with its bytes, then every line ended by CR LF.
    [[nodiscard]] std::string Bytes() const {
        std::string bytes;
        if (mark || (!lines.empty() && lines.front().text.starts_with(kMark))) {
            bytes = kMark;
        }
        for (const RefLine& line : lines) {
            bytes += line.text;
            bytes += "\r\n";
        }
        return bytes;
    }

    // Whether every key line of the model reads back as a key line.
    [[nodiscard]] bool KeyLinesReadAsKeyLines() const {
        return std::all_of(sections.begin(), sections.end(), [](const RefSection& section) {
            return std::all_of(section.keys.begin(), section.keys.end(),
                               [](const std::string& key) { return KindOf(key) == Kind::Key; });
        });
    }
};

void CompareQueries(const Halvet& doc, const std::vector<RefSection>& sections) {
    Check(doc.SectCount() == static_cast<std::int32_t>(sections.size()), "SectCount");
    std::size_t total = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto number = static_cast<std::int32_t>(i);
        Check(doc.GetSect(number) == SectionNameOf(sections[i].header), "section name");
        Check(doc.KeyCount(number) == static_cast<std::int32_t>(sections[i].keys.size()),
              "key count");
        total += sections[i].keys.size();
    }
    Check(doc.KeyCount() == static_cast<std::int32_t>(total), "total key count");
    Check(doc.GetSect(static_cast<std::int32_t>(sections.size())).empty(), "section past the end");
    Check(doc.GetSect(-1).empty(), "section -1");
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
        std::string base = "/dev/shm";
        if (const char* chosen = std::getenv("HALVET_FUZZ_DIR")) {
            base = chosen;
        } else if (::access(base.c_str(), W_OK) != 0) {
            base = std::filesystem::temp_directory_path().string();
        }
        std::string pattern = base + "/halvet-fuzz-XXXXXX";
        Check(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
        folder_ = pattern;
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
constexpr std::array<std::string_view, 14> kPieces = {"a",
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
                                                      "\xEF\xBB\xBF"};

class Run {
public:
    Run(std::string_view input, std::string path) : ops_(input), path_(std::move(path)) {}

    void Go() {
        // The last byte is the number of operations, the bytes before it their arguments, and
        // what remains is the file.
        std::string_view input = ops_.Rest();
        const std::size_t count = input.empty() ? 0 : static_cast<std::uint8_t>(input.back()) % 24;
        input.remove_suffix(input.empty() ? 0 : 1);
        const std::size_t argumentBytes = std::min(input.size(), count * 12);
        ops_ = Operations(input.substr(input.size() - argumentBytes));
        WriteBytes(path_, input.substr(0, input.size() - argumentBytes));

        doc_.Path(path_);
        DoRead();
        CompareQueries(doc_, ref_.sections);
        for (std::size_t i = 0; i < count; ++i) {
            Step(ops_.Byte());
            if (saved_) {
                CheckSavedFile();
                saved_ = false;
            }
            CompareQueries(doc_, ref_.sections);
        }
        if (!pathSet_) {
            doc_.Path(path_);
            pathSet_ = true;
        }
        FinalChecks();
    }

private:
    void Step(std::uint8_t kind) {
        switch (kind % 11) {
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
            default:
                RandomQueries();
                break;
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
            return std::string(SectionNameOf(sections[pick % sections.size()].header));
        }
        return Text();
    }

    std::string KeyText(const std::string& section) {
        const std::uint8_t pick = ops_.Byte();
        const int found = FirstNamed(section);
        if (pick < 192 && found >= 0 && !Section(found).keys.empty()) {
            const auto& keys = Section(found).keys;
            return std::string(KeyNameOf(keys[pick % keys.size()]));
        }
        return Text();
    }

    [[nodiscard]] int FirstNamed(std::string_view name) const {
        for (std::size_t i = 0; i < ref_.sections.size(); ++i) {
            if (SectionNameOf(ref_.sections[i].header) == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    RefSection& Section(int number) { return ref_.sections[static_cast<std::size_t>(number)]; }

    void DoRead() {
        const bool expected = pathSet_ && !ReadBytes(path_).empty();
        Check(doc_.Read() == expected, "Read result");
        if (expected) {
            ref_ = Reference::Parse(ReadBytes(path_));
        }
    }

    void DoSetValue(const std::string& section, const std::string& key, const std::string& value) {
        const auto holdsLineEnd = [](std::string_view text) {
            return text.find_first_of("\r\n") != std::string_view::npos;
        };
        bool expected = false;
        if (pathSet_ && !holdsLineEnd(section) && !holdsLineEnd(key) && !holdsLineEnd(value)) {
            const std::string line = key + "=" + value;
            const int found = FirstNamed(section);
            if (found >= 0) {
                auto& keys = Section(found).keys;
                bool replaced = false;
                for (std::string& old : keys) {
                    if (KeyNameOf(old) == key) {
                        old = line;
                        replaced = true;
                        break;
                    }
                }
                if (!replaced) {
                    keys.push_back(line);
                }
            } else {
                ref_.sections.push_back({"[" + section + "]", {line}});
            }
            expected = doc_.Mode() ? RefSave() : true;
        }
        Check(doc_.SetValue(section, key, value) == expected, "SetValue result");
    }

    bool RefDelete(const std::string& section, const std::string& key) {
        if (ref_.sections.empty()) {
            return false;
        }
        bool changed = false;
        if (key.empty()) {
            const auto kept = std::erase_if(ref_.sections, [&](const RefSection& s) {
                return SectionNameOf(s.header) == section;
            });
            changed = kept > 0;
        } else {
            for (RefSection& s : ref_.sections) {
                if (SectionNameOf(s.header) != section) {
                    continue;
                }
                if (s.keys.empty()) {
                    break;
                }
                changed = std::erase_if(s.keys,
                                        [&](const std::string& line) {
                                            return KeyNameOf(line) == key;
                                        }) > 0 ||
                          changed;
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
            inRange ? SectionNameOf(sections[static_cast<std::size_t>(number)].header) : "";
        Check(doc_.GetSect(number) == name, "GetSect");
        if (number >= 0) {
            Check(doc_.KeyCount(number, section) ==
                      (inRange ? static_cast<std::int32_t>(
                                     sections[static_cast<std::size_t>(number)].keys.size())
                               : 0),
                  "KeyCount by number");
        }
        const int found = FirstNamed(section);
        const auto* first = found >= 0 ? &sections[static_cast<std::size_t>(found)] : nullptr;
        std::size_t byName = first != nullptr ? first->keys.size() : 0;
        if (section.empty()) {
            byName = 0;  // no name asks for the whole model's count
            for (const RefSection& s : sections) {
                byName += s.keys.size();
            }
        }
        Check(doc_.KeyCount(number < 0 ? number : -1, section) == static_cast<std::int32_t>(byName),
              "KeyCount by name");
        const bool keyInRange = first != nullptr && number >= 0 &&
                                static_cast<std::size_t>(number) < first->keys.size();
        Check(doc_.GetKey(section, number) ==
                  (keyInRange ? KeyNameOf(first->keys[static_cast<std::size_t>(number)]) : ""),
              "GetKey");
        std::string expected = fallback;
        bool done = false;
        for (const RefSection& s : sections) {
            if (SectionNameOf(s.header) != section) {
                continue;
            }
            for (const std::string& line : s.keys) {
                if (KeyNameOf(line) == key) {
                    expected = ValueOf(line);
                    done = true;
                    break;
                }
            }
            if (done) {
                break;
            }
        }
        Check(doc_.GetValue(section, key, fallback) == expected, "GetValue");
    }

    // Every save writes exactly what the reference rebuilds; where each key line reads back as a
    // key line, the file also reads back as the model.
    void CheckSavedFile() {
        const std::string saved = ReadBytes(path_);
        Check(saved == ref_.Bytes(), "saved file: the bytes of the reference's rebuild");
        if (ref_.KeyLinesReadAsKeyLines()) {
            Check(Reference::Parse(saved).sections == ref_.sections,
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
        Reference back = Reference::Parse(saved);
        Halvet again;
        again.Path(path_);
        Check(again.Read(), "Read of the saved file");
        CompareQueries(again, back.sections);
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
    Halvet doc_;
    Reference ref_;
    bool pathSet_ = true;
    bool saved_ = false;  // a save wrote the file; its bytes are checked after the step
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch;
    static const std::string path = scratch.File();
    Run(std::string_view(reinterpret_cast<const char*>(data), size), path).Go();
    return 0;
}
