// Fuzz target: the input's front is a settings file, its back a sequence of queries, edits, saves
// and reads. They run on a Halvet object and on the reference model side by side: every answer
// must match (checks.hpp), every saved file must hold exactly the bytes of the reference's own
// rebuild (the class's design, or the kept layout; line ends kept; UTF-16 files in UTF-16), and a
// saved file must read back as the model wherever its lines read as what they were written as.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <halvet/halvet.hpp>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "checks.hpp"
#include "dialect_run.hpp"
#include "fail.hpp"
#include "name_lookup.hpp"
#include "reference_model.hpp"
#include "scratch_files.hpp"
#include "split_cut.hpp"
#include "trace.hpp"

namespace halvet::fuzz {

namespace {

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
        ref_.nextGrammar = !input.empty() && static_cast<std::uint8_t>(input.back()) >= 128
                               ? Halvet::Grammar::Common
                               : Halvet::Grammar::Exact;
        doc_.LineGrammar(ref_.nextGrammar);
        ref_.grammar = ref_.nextGrammar;  // a new object holds nothing: at once
        input.remove_suffix(input.empty() ? 0 : 1);
        const std::size_t argumentBytes = std::min(input.size(), count * 12);
        ops_ = Operations(input.substr(input.size() - argumentBytes));
        WriteBytes(path_, input.substr(0, input.size() - argumentBytes));
        Trace(Halvet::GrammarName(ref_.nextGrammar),
              {input.substr(0, input.size() - argumentBytes)});

        doc_.Path(path_);
        DoRead();
        CompareQueries(doc_, ref_);
        for (std::size_t i = 0; i < count; ++i) {
            Step(ops_.Byte());
            if (saved_) {
                Trace("  saved", {ReadBytes(path_)});
                Trace("  reference", {ref_.Bytes()});
                CheckSavedFile(ReadBytes(path_), ref_);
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
                Trace("Delete", {section});
                Check(doc_.Delete(section) == RefDelete(section, {}), "Delete of a section");
                break;
            }
            case 4: {
                const std::string section = SectionText();
                const std::string key = KeyText(section);
                Trace("Delete", {section, key});
                Check(doc_.Delete(section, key) == RefDelete(section, key), "Delete of a key");
                break;
            }
            case 5:
                Trace("Save");
                Check(doc_.Save() == RefSave(), "Save result");
                break;
            case 6:
                DoRead();
                break;
            case 7:
                doc_.Mode(!doc_.Mode());
                Trace(doc_.Mode() ? "Mode true" : "Mode false");
                break;
            case 8:
                Trace("Release");
                doc_.Release();
                ref_ = {};
                pathSet_ = false;
                break;
            case 9:
                doc_.Path(pathSet_ ? "" : path_);
                Trace(pathSet_ ? "Path \"\"" : "Path back");
                pathSet_ = !pathSet_;
                break;
            case 10:
            case 11:
                doc_.KeepLayout(!doc_.KeepLayout());
                Trace(doc_.KeepLayout() ? "KeepLayout true" : "KeepLayout false");
                ref_.keepLayout = !ref_.keepLayout;
                break;
            case 12: {
                // A save that the class calls needless must be one: the tool then writes nothing.
                Trace("SaveWouldChange, SaveBytes");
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
                ref_.nextGrammar = ref_.nextGrammar == Halvet::Grammar::Common
                                       ? Halvet::Grammar::Exact
                                       : Halvet::Grammar::Common;
                doc_.LineGrammar(ref_.nextGrammar);
                Trace("LineGrammar", {Halvet::GrammarName(ref_.nextGrammar)});
                if (ref_.lines.empty() && ref_.sections.empty()) {
                    ref_.grammar = ref_.nextGrammar;
                }
                break;
            case 15:
                ref_.ignoreCase = !ref_.ignoreCase;
                doc_.IgnoreCase(ref_.ignoreCase);
                Trace(ref_.ignoreCase ? "IgnoreCase true" : "IgnoreCase false");
                break;
            case 16:
                ref_.first = !ref_.first;
                doc_.FirstNamesake(ref_.first);
                Trace(ref_.first ? "FirstNamesake true" : "FirstNamesake false");
                break;
            case 17:
                ref_.uncomment = !ref_.uncomment;
                doc_.Uncomment(ref_.uncomment);
                Trace(ref_.uncomment ? "Uncomment true" : "Uncomment false");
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
            pathSet_ && !bytes.empty() && Reference::Parse(bytes, read, ref_.nextGrammar);
        Trace(pathSet_ ? "Read" : "Read (no path)");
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
        const bool expected = !bytes.empty() && Reference::Parse(bytes, read, ref_.nextGrammar);
        Trace("ReadBytes", {bytes});
        Check(doc_.ReadBytes(bytes) == expected, "ReadBytes result");
        if (expected) {
            lastRead_ = bytes;
        }
        Adopt(expected, read);
    }

    void Adopt(bool read, Reference& file) {
        if (read) {
            file.keepLayout = ref_.keepLayout;
            file.nextGrammar = ref_.nextGrammar;
            file.first = ref_.first;
            file.ignoreCase = ref_.ignoreCase;
            file.uncomment = ref_.uncomment;
            ref_ = std::move(file);
        }
    }

    // Whether SetValue takes these texts.
    [[nodiscard]] bool SetTakes(const std::string& section, const std::string& key,
                                const std::string& value) const {
        return pathSet_ && ref_.Takes(section, key, value);
    }

    void DoSetValue(const std::string& section, const std::string& key, const std::string& value) {
        bool expected = false;
        if (SetTakes(section, key, value)) {
            const auto [target, keyNo] = ref_.SetTarget(section, key);
            if (keyNo >= 0) {
                ref_.Replace(Section(target).keys[static_cast<std::size_t>(keyNo)], value);
            } else if (target >= 0 && ref_.uncomment && ref_.KeepsLayout() &&
                       ref_.Uncomment(Section(target), key, value)) {
                // The key took the place of a line that held it commented out.
            } else {
                ref_.AddLine(target, section, key, value);
            }
            expected = doc_.Mode() ? RefSave() : true;
        }
        Trace("SetValue", {section, key, value});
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
                ref_.AddLine(ref_.SetTarget(section, key).first, section, key, value);
                expected = doc_.Mode() ? RefSave() : true;
            }
            Trace("AddValue", {section, key, value});
            Check(doc_.AddValue(section, key, value) == expected, "AddValue result");
        } else if (which == 1) {
            if (SetTakes(section, key, value)) {
                if (!ref_.EditMatching(section, key, matches, &value)) {
                    ref_.AddLine(ref_.SetTarget(section, key).first, section, key, value);
                }
                expected = doc_.Mode() ? RefSave() : true;
            }
            Trace("SetAll (match " + std::to_string(how % 3) + ")", {section, key, value, wanted});
            Check(doc_.SetAll(section, key, value, matches) == expected, "SetAll result");
        } else {
            if (!ref_.sections.empty()) {
                const bool matched = ref_.EditMatching(section, key, matches, nullptr);
                expected = doc_.Mode() ? RefSave() : matched;
            }
            Trace("DeleteAll (match " + std::to_string(how % 3) + ")", {section, key, wanted});
            Check(doc_.DeleteAll(section, key, matches) == expected, "DeleteAll result");
        }
    }

    // Delete answers false on an empty model also when it saves on every edit.
    bool RefDelete(const std::string& section, const std::string& key) {
        if (ref_.sections.empty()) {
            return false;
        }
        const bool changed = ref_.Delete(section, key);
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
        CompareQueriesOf(doc_, ref_, number, section, key, fallback);
    }

    void FinalChecks() {
        if (!pathSet_) {
            return;
        }
        for (const char* const what : {"final Save", "second Save"}) {
            Trace(what);
            Check(doc_.Save(), what);
            RefSave();
            Trace("  saved", {ReadBytes(path_)});
            Trace("  reference", {ref_.Bytes()});
            CheckSavedFile(ReadBytes(path_), ref_);
        }
        CheckReadBack(path_, ReadBytes(path_), ref_, doc_.KeepLayout());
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

}  // namespace halvet::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const halvet::fuzz::ScratchFolder scratch;
    static const std::string path = scratch.File();
    // Every read of the input cuts its file in one pass or in up to five parts of a few bytes, as
    // the input's size picks, so that the checks against the reference hold for a cut in parts.
    halvet::detail::CutSplitting() = {1 + (size / 5) % 16, 1 + size % 5};
    // Lookups go through the name index from no sections and keys on, or from a few, at once or
    // after a few walks, so that edits cross the thresholds both ways.
    halvet::detail::IndexFrom() = {static_cast<std::int32_t>(size % 3),
                                   static_cast<std::int32_t>((size / 3) % 3),
                                   static_cast<std::int32_t>((size / 9) % 3)};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (halvet::fuzz::NamesDialect(input)) {
        halvet::fuzz::RunDialect(input, path);
        return 0;
    }
    halvet::fuzz::Run(input, path).Go();
    return 0;
}
