// SetValue and Delete: which lines they change, what they return, and when they save.

#include <gtest/gtest.h>

#include <filesystem>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

TEST_F(DocumentTest, SetValueReplacesAddsOrAppends) {
    // The sections are s, t, s and S; names differ by case, so "S" is no namesake of "s".
    Load("[s]\r\nk=1\r\nj=2\r\nk=3\r\n[t]\r\nk=4\r\n[s]\r\nk=5\r\n[S]\r\nk =1\r\n");
    EXPECT_TRUE(doc_.SetValue("s", "k", "new"));  // first line of the first namesake only
    EXPECT_TRUE(doc_.SetValue("s", "added", "x"));
    EXPECT_TRUE(doc_.SetValue("S", "k", "2"));  // "k " is another key
    EXPECT_TRUE(doc_.SetValue("u", "k", "v"));
    EXPECT_TRUE(doc_.SetValue("t", "k", "4"));  // same value is still a change

    ASSERT_TRUE(doc_.Save());
    // This save puts a blank line before each header but the first, also where the file had none
    // and the section was not edited.
    EXPECT_EQ(Saved(),
              "[s]\r\nk=new\r\nj=2\r\nk=3\r\nadded=x\r\n\r\n[t]\r\nk=4\r\n\r\n[s]\r\nk=5\r\n"
              "\r\n[S]\r\nk =1\r\nk=2\r\n\r\n[u]\r\nk=v\r\n");
    EXPECT_EQ(doc_.GetValue("s", "k"), "new");
    // The four are k, j, the second k and added: replacing a value does not merge lines with the
    // same name.
    EXPECT_EQ(doc_.KeyCount(0), 4);
}

TEST_F(DocumentTest, SetValueTargetsAFirstNamesakeWithoutKeys) {
    Load("[e]\r\n[e]\r\nk=1\r\n");
    // The first "[e]" is the target even though only the second one holds "k", so the key is added
    // and not replaced.
    ASSERT_TRUE(doc_.SetValue("e", "k", "2"));
    EXPECT_EQ(doc_.SectCount(), 2);
    EXPECT_EQ(doc_.KeyCount(0), 1);
    EXPECT_EQ(doc_.GetValue("e", "k"), "2");
    EXPECT_EQ(doc_.KeyCount(1), 1);
}

TEST_F(DocumentTest, SetValueOnTheEmptyModel) {
    EXPECT_TRUE(doc_.SetValue("s", "k", "v"));
    EXPECT_EQ(doc_.SectCount(), 1);
    EXPECT_EQ(doc_.GetSect(0), "s");
    EXPECT_EQ(doc_.KeyCount(0), 1);
    EXPECT_FALSE(std::filesystem::exists(path_));  // Mode is off: nothing written
}

TEST_F(DocumentTest, SetValueRefusesAnEmptyPathAndLineEnds) {
    Load("[s]\r\nk=1\r\n");
    // With Mode on an accepted edit would be written at once, so the unchanged file at the end
    // shows that each one was turned down before the save.
    doc_.Mode(true);
    // A line end in any of the three parts would split the line; "s\r\n[x]" would even bring in a
    // second header. A lone "\r" counts as a line end too.
    for (const auto& [section, key, value] :
         {std::tuple{"s", "k", "a\nb"}, std::tuple{"s", "k\r", "v"},
          std::tuple{"s\r\n[x]", "k", "v"}, std::tuple{"s", "k", "\r"}}) {
        EXPECT_FALSE(doc_.SetValue(section, key, value));
    }
    doc_.Path("");
    EXPECT_FALSE(doc_.SetValue("s", "k", "2"));
    EXPECT_EQ(doc_.GetValue("s", "k"), "1");
    EXPECT_EQ(doc_.SectCount(), 1);
    EXPECT_EQ(Saved(), "[s]\r\nk=1\r\n");  // no refused edit saved
}

TEST_F(DocumentTest, DeleteSections) {
    Load("[a]\r\n[s]\r\nk=1\r\n[b]\r\n[s]\r\n");
    EXPECT_FALSE(doc_.Delete("x"));
    EXPECT_TRUE(doc_.Delete("s"));
    EXPECT_EQ(doc_.SectCount(), 2);
    EXPECT_EQ(doc_.GetSect(0), "a");
    EXPECT_EQ(doc_.GetSect(1), "b");
    // An empty key means the whole section, the same as leaving the key out.
    EXPECT_TRUE(doc_.Delete("a", ""));
    EXPECT_TRUE(doc_.Delete("b"));
    EXPECT_EQ(doc_.SectCount(), 0);
    EXPECT_FALSE(doc_.Delete("b"));
}

TEST_F(DocumentTest, DeleteKeys) {
    Load("[s]\r\nk=1\r\nj=2\r\nk=3\r\n[s]\r\na=3\r\nk=4\r\n[e]\r\n[e]\r\nk=1\r\n");
    EXPECT_FALSE(doc_.Delete("s", "missing"));
    EXPECT_TRUE(doc_.Delete("s", "k"));  // every line of the key, in every namesake
    EXPECT_EQ(doc_.KeyCount(0), 1);
    EXPECT_EQ(doc_.GetKey("s", 0), "j");
    EXPECT_EQ(doc_.KeyCount(1), 1);
    // The first "s" now holds only "j", so the lookup goes on to the second one.
    EXPECT_EQ(doc_.GetValue("s", "a"), "3");
    EXPECT_FALSE(doc_.Delete("e", "k"));  // the first namesake has no keys: the search ends
    // Reading does go past the keyless first "[e]", unlike Delete just above.
    EXPECT_EQ(doc_.GetValue("e", "k"), "1");
    EXPECT_TRUE(doc_.Delete("s", "j"));
    EXPECT_EQ(doc_.SectCount(), 4);  // a section left without keys stays
    EXPECT_EQ(doc_.KeyCount(0), 0);
}

TEST_F(DocumentTest, DeleteStopsAtAKeylessNamesakeButKeepsEarlierRemovals) {
    Load("[s]\r\nk=1\r\n[s]\r\n[s]\r\nk=2\r\n");
    // True, because the first "[s]" lost its key before the search ended at the second; the third
    // keeps "k". In the common grammar Delete goes through all namesakes.
    EXPECT_TRUE(doc_.Delete("s", "k"));
    EXPECT_EQ(doc_.KeyCount(0), 0);
    EXPECT_EQ(doc_.KeyCount(2), 1);
}

TEST_F(DocumentTest, ModeOnSavesEveryEditThatPassesItsFirstCheck) {
    Load("[s]\r\nk=1\r\n");
    doc_.Mode(true);
    ASSERT_TRUE(doc_.SetValue("s", "k", "2"));
    EXPECT_EQ(Saved(), "[s]\r\nk=2\r\n");

    // Foreign bytes in the file make it visible whether the next call writes at all.
    WriteBytes(path_, "changed behind our back");
    EXPECT_TRUE(doc_.Delete("missing"));  // nothing removed, but saved all the same
    EXPECT_EQ(Saved(), "[s]\r\nk=2\r\n");

    // The folder does not exist, so Save fails. With Mode on, false therefore does not mean that
    // the model is unchanged: both edits below take hold in memory.
    doc_.Path(dir_.File("no-such-folder/x.ini"));
    EXPECT_FALSE(doc_.SetValue("s", "k", "3"));  // Save's failure, the edit stays
    EXPECT_EQ(doc_.GetValue("s", "k"), "3");
    EXPECT_FALSE(doc_.Delete("s", "k"));
    EXPECT_EQ(doc_.KeyCount(), 0);
}

TEST(DeleteOnEmptyModel, NeverSaves) {
    TempDir dir;
    Halvet doc;
    doc.Path(dir.File("x.ini"));
    doc.Mode(true);
    // An empty model returns before the save, unlike a missing section in a model with content,
    // which is saved all the same.
    EXPECT_FALSE(doc.Delete("s"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.ini")));
}

TEST_F(DocumentTest, ManyEditsKeepEveryValue) {
    // Enough rewritten lines that the bytes of replaced lines are reclaimed on the way.
    Load(";top\r\n[s]\r\nk=0\r\n");
    const std::string big(1000, 'x');
    // Each round leaves a replaced line of about 1000 bytes behind, some 3 MB over the loop, while
    // the sections "t0" to "t6" are rewritten in turn.
    for (int round = 0; round < 3000; ++round) {
        ASSERT_TRUE(doc_.SetValue("s", "k", big + std::to_string(round)));
        ASSERT_TRUE(doc_.SetValue("t" + std::to_string(round % 7), "k", std::to_string(round)));
        if (round % 1000 == 0) {
            ASSERT_TRUE(doc_.Save());
        }
    }
    EXPECT_EQ(doc_.GetValue("s", "k"), big + "2999");
    // 2998 is the last round whose remainder by 7 is 2 (7 * 428 = 2996).
    EXPECT_EQ(doc_.GetValue("t2", "k"), "2998");
    ASSERT_TRUE(doc_.Save());
    Halvet reread;
    reread.Path(path_);
    ASSERT_TRUE(reread.Read());
    EXPECT_EQ(reread.GetValue("s", "k"), big + "2999");
    // "s" and the seven "t" sections.
    EXPECT_EQ(reread.SectCount(), 8);
    EXPECT_TRUE(Saved().starts_with(";top\r\n[s]\r\n"));
}

// AddValue, SetAll and DeleteAll by design: the first namesake is in effect, and DeleteAll walks
// the sections of the name as Delete does.
TEST_F(DocumentTest, RepeatedKeysByDesign) {
    Load("[s]\r\nk=1\r\nj=2\r\nk=3\r\n[s]\r\nk=4\r\n");
    EXPECT_TRUE(doc_.AddValue("s", "k", "5"));  // after the first section's last key line
    const auto odd = [](std::string_view value) { return value == "1" || value == "3"; };
    EXPECT_TRUE(doc_.SetAll("s", "k", "odd", odd));
    EXPECT_FALSE(doc_.DeleteAll("s", "k", [](std::string_view value) { return value == "9"; }));
    EXPECT_EQ(doc_.LastError().reason, Halvet::Reason::NotFound);
    EXPECT_TRUE(doc_.DeleteAll("s", "k", [](std::string_view value) { return value == "4"; }));
    EXPECT_TRUE(doc_.SetAll("t", "k", "new"));  // no line to replace: added, as a new section
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "[s]\r\nj=2\r\nk=odd\r\nk=5\r\n\r\n[s]\r\n\r\n[t]\r\nk=new\r\n");
    EXPECT_EQ(doc_.GetValue("s", "k"), "odd");

    // What SetValue refuses, they refuse, changing nothing.
    EXPECT_FALSE(doc_.AddValue("s", "k", "a\nb"));
    EXPECT_EQ(doc_.LastError().argument, Halvet::Argument::Value);
    EXPECT_FALSE(doc_.SetAll("s\r", "k", "v"));
    EXPECT_EQ(doc_.LastError().argument, Halvet::Argument::SectionName);
    doc_.Path("");
    EXPECT_FALSE(doc_.AddValue("s", "k", "v"));
    EXPECT_EQ(doc_.LastError().reason, Halvet::Reason::NoPath);
    EXPECT_EQ(doc_.SaveBytes(), "[s]\r\nj=2\r\nk=odd\r\nk=5\r\n\r\n[s]\r\n\r\n[t]\r\nk=new\r\n");

    Halvet empty;
    EXPECT_FALSE(empty.DeleteAll("s", "k"));
    EXPECT_EQ(empty.LastError().reason, Halvet::Reason::NotFound);
}

}  // namespace
}  // namespace halvet::test
