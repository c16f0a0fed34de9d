// Fuzz target: the input's front is a settings file, its back a sequence of queries and edits. The
// file is read, the operations run on a Halvet object and on a plain reference model side by side,
// and the object is saved; then the saved file must read back as the model, a second save must
// write the same bytes, and every answer must match the reference.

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

struct RefSection {
    std::string header;
    std::vector<std::string> keys;
};

struct RefFile {
    std::vector<RefSection> sections;
    std::vector<std::string> otherLines;  // comments and other lines that are not blank
};

// An independent reading of a file: CR LF, CR and LF each end a line, a leading UTF-8 byte-order
// mark is no part of the first line.
RefFile Parse(std::string_view bytes) {
    RefFile file;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        const std::string_view line = bytes.substr(0, end);
        if (IsSectionLine(line)) {
            file.sections.push_back({std::string(line), {}});
        } else if (IsKeyLine(line)) {
            if (!file.sections.empty()) {
                file.sections.back().keys.emplace_back(line);
            }
        } else if (!line.empty()) {
            file.otherLines.emplace_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
        bytes.remove_prefix(end + (crlf ? 2 : 1));
    }
    return file;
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
        CompareQueries();
        for (std::size_t i = 0; i < count; ++i) {
            Step(ops_.Byte());
            CompareQueries();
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
                CheckSavedFile();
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
                otherLines_.clear();
                pathSet_ = false;
                unusual_ = false;
                savedWithoutSections_ = false;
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
        if (pick < 192 && !ref_.empty()) {
            return std::string(SectionNameOf(ref_[pick % ref_.size()].header));
        }
        return Text();
    }

    std::string KeyText(const std::string& section) {
        const std::uint8_t pick = ops_.Byte();
        const int found = FirstNamed(section);
        if (pick < 192 && found >= 0 && !ref_[static_cast<std::size_t>(found)].keys.empty()) {
            const auto& keys = ref_[static_cast<std::size_t>(found)].keys;
            return std::string(KeyNameOf(keys[pick % keys.size()]));
        }
        return Text();
    }

    [[nodiscard]] int FirstNamed(std::string_view name) const {
        for (std::size_t i = 0; i < ref_.size(); ++i) {
            if (SectionNameOf(ref_[i].header) == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    void DoRead() {
        const bool expected = pathSet_ && !ReadBytes(path_).empty();
        Check(doc_.Read() == expected, "Read result");
        if (expected) {
            const RefFile file = Parse(ReadBytes(path_));
            ref_ = file.sections;
            otherLines_ = file.otherLines;
            unusual_ = false;
            savedWithoutSections_ = false;
        }
    }

    void DoSetValue(const std::string& section, const std::string& key, const std::string& value) {
        const auto holdsLineEnd = [](std::string_view text) {
            return text.find_first_of("\r\n") != std::string_view::npos;
        };
        bool expected = false;
        if (pathSet_ && !holdsLineEnd(section) && !holdsLineEnd(key) && !holdsLineEnd(value)) {
            const std::string line = key + "=" + value;
            // Such a line reads back as another kind of line, or under another key name.
            unusual_ = unusual_ || key.find('=') != std::string::npos || !IsKeyLine(line) ||
                       IsSectionLine(line);
            const int found = FirstNamed(section);
            if (found >= 0) {
                auto& keys = ref_[static_cast<std::size_t>(found)].keys;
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
                ref_.push_back({"[" + section + "]", {line}});
            }
            expected = doc_.Mode() ? RefSave() : true;
        }
        Check(doc_.SetValue(section, key, value) == expected, "SetValue result");
    }

    bool RefDelete(const std::string& section, const std::string& key) {
        if (ref_.empty()) {
            return false;
        }
        bool changed = false;
        if (key.empty()) {
            const auto kept = std::erase_if(
                ref_, [&](const RefSection& s) { return SectionNameOf(s.header) == section; });
            changed = kept > 0;
        } else {
            for (RefSection& s : ref_) {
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

    bool RefSave() {
        if (ref_.empty()) {
            savedWithoutSections_ = true;
        }
        return pathSet_;
    }

    void RandomQueries() {
        const std::int32_t number = static_cast<std::int32_t>(ops_.Byte()) - 128;
        const std::string section = SectionText();
        const std::string key = KeyText(section);
        const std::string fallback = Text();
        const std::size_t count = ref_.size();

        const bool inRange = number >= 0 && static_cast<std::size_t>(number) < count;
        const std::string_view name =
            inRange ? SectionNameOf(ref_[static_cast<std::size_t>(number)].header) : "";
        Check(doc_.GetSect(number) == name, "GetSect");
        if (number >= 0) {
            Check(doc_.KeyCount(number, section) ==
                      (inRange ? static_cast<std::int32_t>(
                                     ref_[static_cast<std::size_t>(number)].keys.size())
                               : 0),
                  "KeyCount by number");
        }
        const int found = FirstNamed(section);
        const auto* first = found >= 0 ? &ref_[static_cast<std::size_t>(found)] : nullptr;
        std::size_t byName = first != nullptr ? first->keys.size() : 0;
        if (section.empty()) {
            byName = 0;  // no name asks for the whole model's count
            for (const RefSection& s : ref_) {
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
        for (const RefSection& s : ref_) {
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

    void CompareQueries() {
        Check(doc_.SectCount() == static_cast<std::int32_t>(ref_.size()), "SectCount");
        std::size_t total = 0;
        for (std::size_t i = 0; i < ref_.size(); ++i) {
            const auto number = static_cast<std::int32_t>(i);
            Check(doc_.GetSect(number) == SectionNameOf(ref_[i].header), "section name");
            Check(doc_.KeyCount(number) == static_cast<std::int32_t>(ref_[i].keys.size()),
                  "key count");
            total += ref_[i].keys.size();
        }
        Check(doc_.KeyCount() == static_cast<std::int32_t>(total), "total key count");
        Check(doc_.GetSect(static_cast<std::int32_t>(ref_.size())).empty(), "section past the end");
        Check(doc_.GetSect(-1).empty(), "section -1");
    }

    // The saved file reads back as the model: the same sections, each with its key lines in order,
    // and the same comment and other lines.
    void CheckSavedFile() {
        if (!pathSet_ || unusual_) {
            return;
        }
        const RefFile saved = Parse(ReadBytes(path_));
        Check(saved.sections.size() == ref_.size(), "saved file: section count");
        for (std::size_t i = 0; i < ref_.size(); ++i) {
            Check(saved.sections[i].header == ref_[i].header, "saved file: header line");
            Check(saved.sections[i].keys == ref_[i].keys, "saved file: key lines");
        }
        if (!savedWithoutSections_ && !ref_.empty()) {
            Check(saved.otherLines == otherLines_, "saved file: comment and other lines");
        }
    }

    void FinalChecks() {
        if (!pathSet_) {
            return;
        }
        Check(doc_.Save(), "final Save");
        CheckSavedFile();
        if (unusual_) {
            return;
        }
        const std::string first = ReadBytes(path_);
        Check(first.ends_with("\r\n"), "saved file ends in CR LF");
        Check(doc_.Save(), "second Save");
        Check(ReadBytes(path_) == first, "second save writes the same bytes");

        Halvet again;
        again.Path(path_);
        Check(again.Read(), "Read of the saved file");
        Check(again.SectCount() == doc_.SectCount(), "read back: section count");
        for (std::int32_t i = 0; i < doc_.SectCount(); ++i) {
            Check(again.GetSect(i) == doc_.GetSect(i), "read back: section name");
            Check(again.KeyCount(i) == doc_.KeyCount(i), "read back: key count");
        }
        Check(again.Save(), "Save of the read-back document");
        Check(ReadBytes(path_) == first, "read back and saved: the same bytes");
    }

    Operations ops_;
    std::string path_;
    Halvet doc_;
    std::vector<RefSection> ref_;
    std::vector<std::string> otherLines_;
    bool pathSet_ = true;
    bool unusual_ = false;
    bool savedWithoutSections_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch;
    static const std::string path = scratch.File();
    Run(std::string_view(reinterpret_cast<const char*>(data), size), path).Go();
    return 0;
}
