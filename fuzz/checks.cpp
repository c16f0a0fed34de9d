/*
 * Holds a Halvet document against a reference model by putting the same questions to both and
 * passing each comparison to Check with a label that tells which query differed. CompareQueries
 * walks the sections by number and then goes through CompareLookups for the lookups by name, while
 * CompareQueriesOf asks with arguments that the caller picks. The two checks of saved files
 * compare bytes first and parse them again for the model. CheckReadBack joins both halves: it
 * reads the file into a new document, runs CompareQueries on it, saves it and compares the bytes
 * once more.
 */
#include "checks.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "fail.hpp"
#include "scratch_files.hpp"

namespace halvet::fuzz {

namespace {

// The same sections and key lines, by their texts.
bool SameModel(const std::vector<RefSection>& a, const std::vector<RefSection>& b) {
    const auto texts = [](const RefSection& s) {
        std::vector<std::string> all{s.header.text};
        for (const RefLine& key : s.keys) {
            all.push_back(key.text);
        }
        return all;
    };
    // With both ends given, std::equal returns false for lists of different lengths instead of
    // reading past the shorter one.
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](const RefSection& x, const RefSection& y) { return texts(x) == texts(y); });
}

// The names with the case of their ASCII letters swapped, which IgnoreCase finds as well.
std::string SwappedCase(std::string_view name) {
    std::string swapped(name);
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z') {
            // The two cases lie 32 apart in ASCII: 'q' (113) becomes 'Q' (81). Digits, signs and
            // the bytes of multi-byte UTF-8 characters fall in neither range and stay as they are.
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
        const std::vector<const RefLine*> byName = ref.KeysByName(section);
        // An empty name would ask for the key count of the whole model, not of a section, so it is
        // left out here.
        if (!section.empty()) {
            Check(doc.KeyCount(-1, section) == static_cast<std::int32_t>(byName.size()),
                  "lookup: KeyCount by name");
        }
        const std::string first = byName.empty() ? "" : std::string(ref.Key(*byName.front()));
        Check(doc.GetKey(section, 0) == first, "lookup: GetKey by name");
        // With a single key line the last is the first, which was just compared.
        if (byName.size() > 1) {
            Check(doc.GetKey(section, static_cast<std::int32_t>(byName.size() - 1)) ==
                      ref.Key(*byName.back()),
                  "lookup: GetKey by name of the last");
        }
        for (const std::string& key : keys) {
            // A negative section index means that the key was not found; keyNo is then left
            // unused.
            const auto [inSection, keyNo] = ref.KeyInEffect(section, key);
            // The odd default tells a missing key from one whose value is empty, which an empty
            // default would hide.
            const std::string expected =
                inSection < 0 ? std::string("\x01none")
                              : ref.Value(sections[static_cast<std::size_t>(inSection)]
                                              .keys[static_cast<std::size_t>(keyNo)]);
            Check(doc.GetValue(section, key, "\x01none") == expected, "lookup: GetValue");
        }
    };
    constexpr std::size_t kMost = 32;
    // The cap bounds the work on large models: at most 32 sections in 2 spellings, each with up to
    // 1 + 2 * 32 = 65 key names, make 4160 value lookups.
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

}  // namespace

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

// The one number serves in three roles: as a section's number, as a key's number within the
// section named, and, when negative, as the sign that KeyCount goes by name.
void CompareQueriesOf(const Halvet& doc, const Reference& ref, std::int32_t number,
                      const std::string& section, const std::string& key,
                      const std::string& fallback) {
    const auto& sections = ref.sections;
    const std::size_t count = sections.size();

    const bool inRange = number >= 0 && static_cast<std::size_t>(number) < count;
    const std::string_view name =
        inRange ? ref.Name(sections[static_cast<std::size_t>(number)]) : "";
    Check(doc.GetSect(number) == name, "GetSect");
    // From 0 up the number decides and the name is ignored, so the expected count doesn't depend
    // on section; a number past the last section counts 0.
    if (number >= 0) {
        Check(doc.KeyCount(number, section) ==
                  (inRange ? static_cast<std::int32_t>(
                                 sections[static_cast<std::size_t>(number)].keys.size())
                           : 0),
              "KeyCount by number");
    }
    const int found = ref.InEffect(section);
    Check(doc.FindSect(section) == found, "FindSect");
    const std::vector<const RefLine*> keysByName = ref.KeysByName(section);
    std::size_t byName = keysByName.size();
    if (section.empty()) {
        byName = 0;  // no name asks for the whole model's count
        for (const RefSection& s : sections) {
            byName += s.keys.size();
        }
    }
    // A negative number is passed on as it is, so that -7 must act like -1; one from 0 up is
    // replaced by -1 to reach the count by name.
    Check(doc.KeyCount(number < 0 ? number : -1, section) == static_cast<std::int32_t>(byName),
          "KeyCount by name");
    const bool keyInRange = number >= 0 && static_cast<std::size_t>(number) < keysByName.size();
    Check(doc.GetKey(section, number) ==
              (keyInRange ? ref.Key(*keysByName[static_cast<std::size_t>(number)]) : ""),
          "GetKey");
    // By number: every key of that section, and one past its last.
    const std::vector<RefLine>* numbered =
        inRange ? &sections[static_cast<std::size_t>(number)].keys : nullptr;
    const std::size_t numberedKeys = numbered != nullptr ? numbered->size() : 0;
    // For a number out of range numberedKeys is 0, and the single round with k = 0 expects an
    // empty name.
    for (std::size_t k = 0; k <= numberedKeys; ++k) {
        Check(doc.GetKey(number, static_cast<std::int32_t>(k)) ==
                  (k < numberedKeys ? ref.Key((*numbered)[k]) : ""),
              "GetKey by number");
    }
    const auto [inSection, keyNo] = ref.KeyInEffect(section, key);
    const std::string expected = inSection < 0
                                     ? fallback
                                     : ref.Value(sections[static_cast<std::size_t>(inSection)]
                                                     .keys[static_cast<std::size_t>(keyNo)]);
    Check(doc.GetValue(section, key, fallback) == expected, "GetValue");
}

void CheckSavedFile(const std::string& saved, const Reference& ref) {
    Check(saved == ref.Bytes(), "saved file: the bytes of the reference's rebuild");
    // A key line set by an edit may read as something else once saved, as "#Storage=auto" does
    // where "#" begins a comment; the parsed file then rightly differs from the model.
    if (ref.KeyLinesReadAsKeyLines()) {
        Check(SameModel(Reference::Parse(saved, ref.grammar).sections, ref.sections),
              "saved file: reads back as the model");
    }
}

// The file at path must already hold the bytes of saved, since the document reads the one and the
// reference parses the other. The file is written again by the save.
void CheckReadBack(const std::string& path, const std::string& saved, const Reference& ref,
                   bool keepLayout) {
    Reference back = Reference::Parse(saved, ref.grammar);
    back.keepLayout = ref.keepLayout;
    Halvet again;
    again.Path(path);
    again.KeepLayout(keepLayout);
    again.LineGrammar(ref.grammar);
    Check(again.Read(), "Read of the saved file");
    // Compared before back.Rebuild(), while both sides still stand as just read.
    CompareQueries(again, back);
    Check(again.Save(), "Save of the read-back document");
    back.Rebuild();
    const std::string resaved = ReadBytes(path);
    Check(resaved == back.Bytes(), "read back and saved: the bytes of the reference's rebuild");
    if (ref.KeyLinesReadAsKeyLines()) {
        // Saving what was just read must change nothing, provided that the key lines came back as
        // key lines.
        Check(resaved == saved, "read back and saved: the same bytes");
    }
}

}  // namespace halvet::fuzz
