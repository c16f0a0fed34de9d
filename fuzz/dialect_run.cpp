// The run in a dialect. The class reads the file and edits it; after every step its answers must
// be what the dialect's reference reads in the bytes a save would write, and after every edit
// each key that the edit did not name must read as before (the safety rule); a refused edit
// changes no byte, a SetValue or AddValue taken reads back as its value, a Delete taken leaves
// nothing of what it named.

#include "dialect_run.hpp"

#include <array>
#include <cstdint>
#include <halvet/halvet.hpp>
#include <string>
#include <vector>

#include "fail.hpp"
#include "reference_dialect.hpp"
#include "scratch_files.hpp"
#include "trace.hpp"

namespace halvet::fuzz {

namespace {

// Both ends belong to the range, and the distance from kFirst picks the dialect: 0xF7 gives index
// 2, taken modulo the number of referenced dialects. None of these bytes occurs in valid UTF-8, so
// plain settings text goes to the grammars' run.
constexpr unsigned char kFirst = 0xF5;
constexpr unsigned char kLast = 0xFD;

// Texts that matter to the dialects' readings.
constexpr std::array<std::string_view, 16> kPieces = {
    "a", "B", "k", "[", "]", "=", ";", "#", " ", "\\", "\"", "\n", "\t", ":", "\xC3\xA9", "."};

class DialectRun {
public:
    // The input must not be empty, as its first byte is read before any check. The last byte
    // modulo 16 is the step count, and up to ten bytes per step before it are arguments. With 100
    // bytes and a last byte of 19, there are 3 steps, 30 argument bytes and 68 file bytes.
    DialectRun(std::string_view input, std::string path)
        : grammar_(ReferencedDialects()[(static_cast<unsigned char>(input.front()) - kFirst) %
                                        ReferencedDialects().size()]),
          dialect_(DialectReferenceFor(grammar_)),
          path_(std::move(path)) {
        input.remove_prefix(1);
        const std::size_t count = input.empty() ? 0 : static_cast<std::uint8_t>(input.back()) % 16;
        input.remove_suffix(input.empty() ? 0 : 1);
        // When the input is shorter than the steps ask for, the arguments take all of it and the
        // file is empty, so Go ends after the failed read.
        const std::size_t argumentBytes = std::min(input.size(), count * 10);
        ops_ = input.substr(input.size() - argumentBytes);
        file_ = input.substr(0, input.size() - argumentBytes);
        count_ = count;
    }

    // The grammar is set before Read so that the file is parsed in it.
    void Go() {
        WriteBytes(path_, file_);
        Trace(Halvet::GrammarName(grammar_), {file_});
        doc_.LineGrammar(grammar_);
        doc_.Path(path_);
        const bool read = doc_.Read();
        std::vector<std::string> lines;
        // Read has to succeed exactly when the file is non-empty and decodes; the decoded lines
        // themselves are not used here.
        Check(read == (!file_.empty() && DecodedLines(file_, lines)), "dialect: Read result");
        if (!read) {
            return;
        }
        // The reference reads what a save would write, not the input file, so each later
        // comparison starts from the same kind of bytes.
        Reading now = ReadingOf(doc_.SaveBytes());
        Compare(now);
        for (std::size_t i = 0; i < count_; ++i) {
            Step(now);
        }
        Check(doc_.Save(), "dialect: final Save");
        // A new object carries over no state from the edits, so it can answer only from the file
        // on disk.
        Halvet again;
        again.LineGrammar(grammar_);
        again.Path(path_);
        Check(again.Read(), "dialect: Read of the saved file");
        Reading back = ReadingOf(ReadBytes(path_));
        CompareDoc(again, back);
    }

private:
    // Bytes come off the back. Once they run out each draw gives 0, so the remaining steps become
    // SetValue with an empty value.
    std::uint8_t Byte() {
        if (ops_.empty()) {
            return 0;
        }
        const auto byte = static_cast<std::uint8_t>(ops_.back());
        ops_.remove_suffix(1);
        return byte;
    }
    // Joins zero to four pieces, so an empty name or value is a normal result.
    std::string Text() {
        const std::uint8_t length = Byte() % 5;
        std::string text;
        for (std::uint8_t i = 0; i < length; ++i) {
            text += kPieces[Byte() % kPieces.size()];
        }
        return text;
    }
    // Three quarters of the byte values pick a section the reading holds: 7 with three sections
    // gives index 1. The others, or a reading without sections, give a made-up text.
    std::string SectionText(const Reading& now) {
        const std::uint8_t pick = Byte();
        if (pick < 192 && !now.sections.empty()) {
            return now.sections[pick % now.sections.size()].name;
        }
        return Text();
    }
    std::string KeyText(const Reading& now, const std::string& section) {
        const std::uint8_t pick = Byte();
        const std::vector<const ReadKey*> keys = KeysOfName(dialect_, now, section);
        if (pick < 192 && !keys.empty()) {
            return keys[pick % keys.size()]->name;
        }
        return Text();
    }

    // Bytes the class would save must always decode; a failure here counts against the class, not
    // the input.
    Reading ReadingOf(const std::string& bytes) const {
        std::vector<std::string> lines;
        Check(DecodedLines(bytes, lines), "dialect: saved bytes decode");
        return dialect_.Read(lines);
    }

    // The draws must keep their order, since each takes bytes from the same shrinking view;
    // another order would change what an existing input does.
    void Step(Reading& now) {
        const std::uint8_t kind = Byte() % 8;
        const std::string section = SectionText(now);
        // Deleting a section draws no key; the empty key then makes CheckSafety treat the whole
        // section as named.
        const std::string key = kind == 3 ? std::string() : KeyText(now, section);
        const std::string value = Text();
        const std::string before = doc_.SaveBytes();
        // Indexed by kind, so this table and the switch must change together.
        constexpr std::array<std::string_view, 8> kNames = {"SetValue", "SetValue", "SetValue",
                                                            "Delete",   "Delete",   "AddValue",
                                                            "SetAll",   "DeleteAll"};
        Trace(kNames[kind], {section, key, value});
        bool done = false;
        switch (kind) {
            case 3:
                done = doc_.Delete(section);
                break;
            case 4:
                done = doc_.Delete(section, key);
                break;
            case 5:
                done = doc_.AddValue(section, key, value);
                break;
            case 6:
                done = doc_.SetAll(section, key, value);
                break;
            case 7:
                done = doc_.DeleteAll(section, key);
                break;
            default:
                done = doc_.SetValue(section, key, value);
                break;
        }
        const std::string bytes = doc_.SaveBytes();
        Trace(done ? "  done, to save" : "  refused", {bytes});
        if (!done) {
            Check(bytes == before, "dialect: a refused edit changes no byte");
            return;
        }
        Reading after = ReadingOf(bytes);
        // An edit may turn a refused file into an accepted one, but not the reverse.
        Check(now.refused || !after.refused, "dialect: an edit makes the program refuse the file");
        if (!now.refused && !after.refused) {
            CheckSafety(now, after, section, key);
            // Points into the new reading, so it must be used before that reading is moved into
            // now.
            const ReadKey* named = InEffect(dialect_, after, section, key);
            if (kind == 0 || kind == 1 || kind == 2 || kind == 5) {
                Check(named != nullptr && (!named->readable || named->value == value),
                      "dialect: the key set reads back as its value");
            } else if (kind == 4 || kind == 7) {
                // A namesake that came into effect in place of the deleted key would fail here.
                Check(named == nullptr, "dialect: the key deleted reads as none");
            } else if (kind == 3) {
                Check(KeysOfName(dialect_, after, section).empty(),
                      "dialect: the section deleted holds no key");
            }
        }
        now = std::move(after);
        Compare(now);
    }

    // Every key in effect that the edit did not name reads as before, and no key it did not name
    // comes or goes.
    void CheckSafety(const Reading& before, const Reading& after, const std::string& section,
                     const std::string& key) const {
        const auto named = [&](const ReadSection& s, const ReadKey& k) {
            return dialect_.SameSection(s.name, section) &&
                   (key.empty() || dialect_.SameKey(k.name, key));
        };
        // Two passes are needed: from before to after finds keys lost or changed, and from after
        // to before finds keys that appeared, such as another line that now reads as a key.
        for (const auto* one : {&before, &after}) {
            const Reading& other = one == &before ? after : before;
            for (const ReadSection& s : one->sections) {
                for (const ReadKey& k : s.keys) {
                    if (named(s, k)) {
                        continue;
                    }
                    // Not tested for null, because the key comes from this same reading and its
                    // name therefore has one in effect there.
                    const ReadKey* was = InEffect(dialect_, *one, s.name, k.name);
                    const ReadKey* is = InEffect(dialect_, other, s.name, k.name);
                    Check(is != nullptr && was->readable == is->readable &&
                              (!was->readable || was->value == is->value),
                          "dialect: a key the edit did not name reads as before");
                }
            }
        }
    }

    void Compare(const Reading& now) const {
        if (!now.refused) {
            CompareDoc(doc_, now);
        }
    }

    // The class's answers are the reading's.
    void CompareDoc(const Halvet& doc, const Reading& now) const {
        // Go passes the final reading straight here without Compare, so the refusal is tested
        // again.
        if (now.refused) {
            return;
        }
        Check(doc.SectCount() == static_cast<std::int32_t>(now.sections.size()),
              "dialect: SectCount");
        // Only the first 32 sections, and 32 keys in each, are compared one by one; the section
        // and key counts are still checked in full.
        for (std::size_t i = 0; i < now.sections.size() && i < 32; ++i) {
            const ReadSection& s = now.sections[i];
            const auto number = static_cast<std::int32_t>(i);
            Check(doc.GetSect(number) == s.name, "dialect: GetSect");
            Check(doc.KeyCount(number) == static_cast<std::int32_t>(s.keys.size()),
                  "dialect: KeyCount");
            const std::vector<const ReadKey*> merged = KeysOfName(dialect_, now, s.name);
            Check(doc.FindSect(s.name) >= 0, "dialect: FindSect");
            if (!s.name.empty()) {
                Check(doc.KeyCount(-1, s.name) == static_cast<std::int32_t>(merged.size()),
                      "dialect: KeyCount by name");
            }
            for (std::size_t k = 0; k < s.keys.size() && k < 32; ++k) {
                const ReadKey& key = s.keys[k];
                const auto keyNo = static_cast<std::int32_t>(k);
                Check(doc.GetKey(number, keyNo) == key.name, "dialect: GetKey");
                // Tests by hand instead of through Check, so that both values are traced before
                // the failure.
                if (key.readable && doc.GetValue(number, keyNo) != key.value) {
                    Trace("  the class's value", {doc.GetValue(number, keyNo)});
                    Trace("  the reference's", {key.value});
                    Fail("dialect: GetValue by number");
                }
                const ReadKey* effect = InEffect(dialect_, now, s.name, key.name);
                if (effect->readable) {
                    // The unusual fallback makes a key that was not found differ from one with an
                    // empty value.
                    Check(doc.GetValue(s.name, key.name, "\x01none") == effect->value,
                          "dialect: GetValue");
                }
            }
        }
    }

    // Must stay declared before dialect_, whose initializer reads it; members are initialized in
    // declaration order.
    Halvet::Grammar grammar_;
    const DialectReference& dialect_;
    std::string path_;
    // This view and ops_ point into the caller's input, which must outlive the run.
    std::string_view file_;
    std::string_view ops_;
    std::size_t count_ = 0;
    Halvet doc_;
};

}  // namespace

bool NamesDialect(std::string_view input) {
    // The casts matter where char is signed: 0xF5 would otherwise compare as -11 and never match.
    return !input.empty() && static_cast<unsigned char>(input.front()) >= kFirst &&
           static_cast<unsigned char>(input.front()) <= kLast;
}

// Call only when NamesDialect holds for the input, as the constructor relies on its first byte.
void RunDialect(std::string_view input, const std::string& path) { DialectRun(input, path).Go(); }

}  // namespace halvet::fuzz
