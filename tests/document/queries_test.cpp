// The queries over a few small models: counts, names by number, values by name.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

// A number from 0 up picks the section and the name is then ignored; a negative number hands the
// choice to the name, and an empty name with it means the whole document.
TEST_F(DocumentTest, KeyCountByNumberAndByName) {
    Load("[a]\r\na1=1\r\na2=2\r\n[b]\r\nb1=1\r\nb2=2\r\nb3=3\r\n");
    struct Case {
        std::int32_t number;
        const char* name;
        std::int32_t count;
    };
    // Both ways of choosing meet here: {0, "b"} gives 2, the count of "[a]", because the number
    // wins, while {-7, "b"} gives 3, since any negative number acts as -1 does. A number past the
    // last section or an unknown name counts 0 rather than failing, and the two INT32 limits hold
    // to the same rules.
    for (const Case& c : {Case{-1, "", 5}, Case{0, "", 2}, Case{1, "", 3}, Case{2, "", 0},
                          Case{-1, "b", 3}, Case{-7, "b", 3}, Case{-1, "c", 0}, Case{0, "b", 2},
                          Case{INT32_MIN, "", 5}, Case{INT32_MAX, "", 0}}) {
        EXPECT_EQ(doc_.KeyCount(c.number, c.name), c.count) << c.number << " " << c.name;
    }
    EXPECT_EQ(doc_.KeyCount(), 5);
    EXPECT_EQ(doc_.SectCount(), 2);
}

TEST_F(DocumentTest, NamesByNumber) {
    // The blanks inside "[ a ]" belong to the name, so this makes two different sections, the
    // second without keys.
    Load("[a]\r\nk=v\r\nj=w\r\n[ a ]\r\n");
    EXPECT_EQ(doc_.GetSect(0), "a");
    EXPECT_EQ(doc_.GetSect(1), " a ");
    EXPECT_EQ(doc_.GetSect(-1), "");
    EXPECT_EQ(doc_.GetSect(2), "");
    EXPECT_EQ(doc_.GetKey("a", 0), "k");
    EXPECT_EQ(doc_.GetKey("a", 1), "j");
    EXPECT_EQ(doc_.GetKey("a", 2), "");
    EXPECT_EQ(doc_.GetKey("a", -1), "");
    // Case matters here, as the test leaves IgnoreCase unset, so "A" is not found.
    EXPECT_EQ(doc_.GetKey("A", 0), "");
    struct Case {
        std::int32_t section;
        std::int32_t key;
        const char* name;
    };
    // {1, 0} asks a section that exists but has no keys; {2, 0} asks one that does not exist. Both
    // give the empty name, so the result alone does not tell them apart.
    for (const Case& c : {Case{0, 0, "k"}, Case{0, 1, "j"}, Case{0, 2, ""}, Case{0, -1, ""},
                          Case{1, 0, ""}, Case{2, 0, ""}, Case{-1, 0, ""}, Case{INT32_MIN, 0, ""},
                          Case{INT32_MAX, 0, ""}, Case{0, INT32_MAX, ""}}) {
        EXPECT_EQ(doc_.GetKey(c.section, c.key), c.name) << c.section << " " << c.key;
    }
}

TEST_F(DocumentTest, ValuesAreExactAndEmptyIsAValue) {
    // A line is split at its first "=", so "x=v=w" is the key "x" with the value "v=w". The second
    // "x" is hidden from lookups by name, which stop at the first.
    Load("[a]\r\nk=\r\nx=v=w\r\nx=second\r\n[ a ]\r\ny=1\r\n[]\r\ne=empty name\r\n");
    // The default stands in for a missing key, not for an empty value: "k=" is found, so "dflt" is
    // not returned.
    EXPECT_EQ(doc_.GetValue("a", "k", "dflt"), "");
    EXPECT_EQ(doc_.GetValue("a", "x"), "v=w");
    // "y" lies in " a ", whose name differs from "a" by its blanks, so the default comes back.
    EXPECT_EQ(doc_.GetValue("a", "y", "dflt"), "dflt");
    EXPECT_EQ(doc_.GetValue(" a ", "y"), "1");
    EXPECT_EQ(doc_.GetValue("A", "k", "dflt"), "dflt");
    EXPECT_EQ(doc_.GetValue("", "e"), "empty name");
    EXPECT_EQ(doc_.GetKey("", 0), "e");
    EXPECT_EQ(doc_.KeyCount(-1, ""), 5);  // the total, not the count of "[]"
    EXPECT_EQ(doc_.GetValue("a", "missing"), "");
}

TEST_F(DocumentTest, NamesakeSections) {
    // Sections 0 and 1 are both "s", 2 and 3 both "e". The first "e" is empty, so counting or
    // listing by that name gives nothing although GetValue still finds "k" in the second.
    Load("[s]\r\nx=1\r\n[s]\r\ny=2\r\n[e]\r\n[e]\r\nk=1\r\n");
    EXPECT_EQ(doc_.GetValue("s", "y"), "2");  // every namesake is searched
    EXPECT_EQ(doc_.GetKey("s", 0), "x");      // only the first is listed
    EXPECT_EQ(doc_.GetKey("s", 1), "");
    EXPECT_EQ(doc_.GetKey(1, 0), "y");  // by number, the later namesake itself
    EXPECT_EQ(doc_.GetKey(3, 0), "k");
    EXPECT_EQ(doc_.KeyCount(-1, "s"), 1);
    EXPECT_EQ(doc_.KeyCount(1), 1);
    EXPECT_EQ(doc_.KeyCount(-1, "e"), 0);
    EXPECT_EQ(doc_.GetKey("e", 0), "");
    EXPECT_EQ(doc_.GetValue("e", "k"), "1");
}

// By numbers every namesake section and every namesake key is reached, in file order.
TEST_F(DocumentTest, KeysAndValuesBySectionAndKeyNumber) {
    Load("[s]\r\nx=1\r\nx=v=w\r\n[s]\r\ny=\r\n[e]\r\n");
    struct Case {
        std::int32_t section;
        std::int32_t key;
        const char* name;
        const char* value;
    };
    // An empty value alone is ambiguous: {1, 0} and {0, 2} both give "", and it is the key's name,
    // "y" against "", that shows which of them exists.
    for (const Case& c :
         {Case{0, 0, "x", "1"}, Case{0, 1, "x", "v=w"}, Case{1, 0, "y", ""}, Case{0, 2, "", ""},
          Case{2, 0, "", ""}, Case{3, 0, "", ""}, Case{-1, 0, "", ""}, Case{0, -1, "", ""},
          Case{INT32_MAX, INT32_MAX, "", ""}, Case{INT32_MIN, 0, "", ""}}) {
        EXPECT_EQ(doc_.GetKey(c.section, c.key), c.name) << c.section << " " << c.key;
        EXPECT_EQ(doc_.GetValue(c.section, c.key), c.value) << c.section << " " << c.key;
    }
    EXPECT_EQ(Halvet().GetKey(0, 0), "");
    EXPECT_EQ(Halvet().GetValue(0, 0), "");
}

TEST_F(DocumentTest, FindSectGivesTheFirstNamesake) {
    Load("[s]\r\n[]\r\n[t]\r\n[s]\r\n");
    EXPECT_EQ(doc_.FindSect("s"), 0);
    EXPECT_EQ(doc_.FindSect(""), 1);  // the empty name is a name like any other
    EXPECT_EQ(doc_.FindSect("t"), 2);
    // Not found is -1, as 0 is a valid section number.
    EXPECT_EQ(doc_.FindSect("S"), -1);
    EXPECT_EQ(Halvet().FindSect(""), -1);
}

// VisitSettings gives what the queries by number give, in model order, in either grammar: key
// lines of edited and new sections, the section above the first header, a value of several lines.
TEST_F(DocumentTest, VisitSettingsGivesEveryKeyLineAsTheQueriesByNumberDo) {
    for (const Halvet::Grammar grammar : {Halvet::Grammar::Exact, Halvet::Grammar::Common}) {
        // Set before Load, so that the text is read by the grammar under test.
        doc_.LineGrammar(grammar);
        Load("top = 1\n[s]\nx = 1\n  more\n; c\n[e]\n[s]\ny=\nx = v=w \n[t]\nz=3\n");
        // The value is changed and then its key deleted, so "z" must show up in neither list; "n"
        // is a section the text lacks and is made by SetValue.
        ASSERT_TRUE(doc_.SetValue("t", "z", "4"));
        ASSERT_TRUE(doc_.SetValue("n", "k", "new"));
        ASSERT_TRUE(doc_.Delete("t", "z"));
        // Built after the edits, so both lists describe the same edited model.
        std::vector<std::string> expected;
        for (std::int32_t s = 0; s < doc_.SectCount(); ++s) {
            for (std::int32_t k = 0; k < doc_.KeyCount(s); ++k) {
                expected.push_back(doc_.GetSect(s) + "|" + doc_.GetKey(s, k) + "|" +
                                   doc_.GetValue(s, k));
            }
        }
        std::vector<std::string> visited;
        ASSERT_TRUE(doc_.VisitSettings(
            [&](std::string_view section, std::string_view key, std::string_view value) {
                // The views are copied into strings, so the comparison after the visit does not
                // depend on how long they stay valid.
                visited.push_back(std::string(section) + "|" + std::string(key) + "|" +
                                  std::string(value));
                return true;
            }));
        EXPECT_EQ(visited, expected);
        // Guards against two lists that agree by both being too short. Common yields top, x, y, x
        // and k; in Exact the line above the first header is not a setting, which leaves 4.
        EXPECT_EQ(visited.size(), grammar == Halvet::Grammar::Common ? 5U : 4U);
        // Stopped by the first false.
        std::size_t calls = 0;
        // The callback returns true at call 1 and false at call 2, which ends the visit with at
        // least two settings left. Being stopped is no failure: VisitSettings still returns true.
        ASSERT_TRUE(doc_.VisitSettings(
            [&](std::string_view, std::string_view, std::string_view) { return ++calls < 2; }));
        EXPECT_EQ(calls, 2U);
    }
    // With no settings to visit, the result is still true.
    EXPECT_TRUE(Halvet().VisitSettings(
        [](std::string_view, std::string_view, std::string_view) { return false; }));
}

TEST(EmptyModel, EveryQueryGivesItsNeutralResult) {
    const Halvet doc;
    EXPECT_EQ(doc.SectCount(), 0);
    EXPECT_EQ(doc.KeyCount(), 0);
    EXPECT_EQ(doc.KeyCount(0), 0);
    EXPECT_EQ(doc.GetSect(0), "");
    EXPECT_EQ(doc.GetKey("", 0), "");
    EXPECT_EQ(doc.GetKey(0, 0), "");
    // Empty names are looked up like others, and finding nothing gives the default.
    EXPECT_EQ(doc.GetValue("", "", "dflt"), "dflt");
    EXPECT_EQ(doc.FindSect(""), -1);
}

}  // namespace
}  // namespace halvet::test
