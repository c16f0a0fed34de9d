// set and delete: the saved file byte for byte, comments kept; a set then get round trip; and the
// refusals that must leave the file exactly as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kSettings =
    "; settings\r\n"
    "[s]\r\n"
    "a=1\r\n"
    "b=2\r\n"
    "; end of s\r\n"
    "\r\n"
    "[t]\r\n"
    "c=3\r\n";

struct EditCase {
    std::string name;
    std::string before;
    std::vector<std::string> args;
    std::string after;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class Edit : public ToolTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Edit, SavesTheFileWithEveryCommentInPlace) {
    const EditCase& c = GetParam();
    Write(c.before);
    ExpectSuccess(Run(c.args), "");
    EXPECT_EQ(Saved(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    SetAndDelete, Edit,
    ::testing::Values(
        EditCase{"SetReplacesTheValue",
                 std::string(kSettings),
                 {"FILE", "set", "s", "a", "9"},
                 "; settings\r\n[s]\r\na=9\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        EditCase{"SetAddsAKeyAfterTheLastKey",
                 std::string(kSettings),
                 {"FILE", "set", "s", "z", "26"},
                 "; settings\r\n[s]\r\na=1\r\nb=2\r\nz=26\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        EditCase{"SetAddsASectionAtTheEnd",
                 std::string(kSettings),
                 {"FILE", "set", "u", "x", "y"},
                 "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n\r\n"
                 "[u]\r\nx=y\r\n"},
        EditCase{"SetTakesArgumentsAfterDashDashAsTheyAre",
                 std::string(kSettings),
                 {"FILE", "set", "--", "-s", "--k", "-1"},
                 "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n\r\n"
                 "[-s]\r\n--k=-1\r\n"},
        EditCase{"SetKeepsTheLineEndsOfTheFile",
                 "; c\n[s]\na=1",
                 {"FILE", "set", "s", "a", "2"},
                 "; c\n[s]\na=2"},
        EditCase{"SetOnAnLfFileChangesOnlyItsLine",
                 "; c\n[s]\na=1\n; about b\nb=2\n  continued\n\n[t]\nc=3\n",
                 {"--exact", "FILE", "set", "s", "b", "9"},
                 "; c\n[s]\na=1\n; about b\nb=9\n  continued\n\n[t]\nc=3\n"},
        EditCase{"SetOfAContinuedValueReplacesItsLines",
                 "; c\n[s]\na=1\n; about b\nb=2\n  continued\n\n[t]\nc=3\n",
                 {"FILE", "set", "s", "b", "9"},
                 "; c\n[s]\na=1\n; about b\nb=9\n\n[t]\nc=3\n"},
        EditCase{"SetAddsAKeyRightAfterTheLastKeyLine",
                 "[s]\na=1\n;b=example\n\n[t]\n",
                 {"FILE", "set", "s", "b", "2"},
                 "[s]\na=1\nb=2\n;b=example\n\n[t]\n"},
        EditCase{"SetOnAZeroByteFile",
                 "",
                 {"FILE", "set", "s", "k", "v"},
                 "[s]" + std::string(kNewLine) + "k=v" + std::string(kNewLine)},
        EditCase{"DeleteRemovesTheKey",
                 std::string(kSettings),
                 {"FILE", "delete", "s", "a"},
                 "; settings\r\n[s]\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        EditCase{"DeleteOfTheLastKeyKeepsTheHeader",
                 std::string(kSettings),
                 {"FILE", "delete", "t", "c"},
                 "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\n"},
        EditCase{"DeleteRemovesTheSection",
                 std::string(kSettings),
                 {"FILE", "delete", "t"},
                 "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n"},
        EditCase{"DeleteOfTheKeyDashDashKeepsTheSection",
                 "[s]\r\na=1\r\n--=2\r\n",
                 {"FILE", "delete", "s", "--"},
                 "[s]\r\na=1\r\n"},
        EditCase{"SetOfSeveralKeysInOneCall",
                 std::string(kSettings),
                 {"FILE", "set", "s", "a", "9", "z", "26", "b", "8"},
                 "; settings\r\n[s]\r\na=9\r\nb=8\r\nz=26\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        EditCase{"SetOfAKeyNamedTwiceKeepsTheLastValue",
                 std::string(kSettings),
                 {"FILE", "set", "t", "c", "4", "c", "5"},
                 "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=5\r\n"},
        EditCase{"SetOfSeveralKeysOfANewSection",
                 "[s]\na=1\n",
                 {"FILE", "set", "n", "x", "1", "y", "2"},
                 "[s]\na=1\n\n[n]\nx=1\ny=2\n"},
        EditCase{"DeleteOfSeveralKeys",
                 std::string(kSettings),
                 {"FILE", "delete", "s", "b", "a"},
                 "; settings\r\n[s]\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        EditCase{"DeleteOfAKeyNamedTwice",
                 std::string(kSettings),
                 {"FILE", "delete", "s", "a", "a"},
                 "; settings\r\n[s]\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        EditCase{"DeleteRemovesEverySectionOfTheName",
                 "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n[s]\r\n",
                 {"FILE", "delete", "s"},
                 "\r\n[t]\r\nb=2\r\n"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST_F(ToolTest, SetOnAUtf16FileWritesUtf16) {
    // "[s]\r\n名=1\r\n" as UTF-16LE with its mark.
    const std::string before(
        "\xFF\xFE[\0s\0]\0\r\0\n\0\x0D\x54=\0"
        "1\0\r\0\n\0",
        22);
    Write(before);
    ExpectSuccess(Run({"FILE", "get", "s", "名"}), "1\n");
    ExpectSuccess(Run({"FILE", "set", "s", "名", "2"}), "");
    std::string after = before;
    after[16] = '2';
    EXPECT_EQ(Saved(), after);
}

TEST_F(ToolTest, SetCreatesAFileThatDoesNotExist) {
    ExpectSuccess(Run({"FILE", "set", "app", "greeting", "hello"}), "");
    EXPECT_EQ(Saved(), "[app]" + std::string(kNewLine) + "greeting=hello" + std::string(kNewLine));
}

struct Setting {
    std::string section;
    std::string key;
    std::string value;
    bool exactOnly = false;  // the common grammar refuses it, or stores it above the first header
};

void PrintTo(const Setting& s, std::ostream* os) {
    *os << '[' << s.section << "] " << s.key << '=' << s.value;
}

class RoundTrip : public ToolTest, public ::testing::WithParamInterface<Setting> {};

TEST_P(RoundTrip, GetReturnsWhatSetStoredAndTheCommentStays) {
    const Setting& s = GetParam();
    for (const bool exact : {true, false}) {
        if (!exact && s.exactOnly) {
            continue;
        }
        const auto call = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"--", "FILE"});
            if (exact) {
                args.insert(args.begin(), "--exact");
            }
            return Run(args);
        };
        Write("; keep me\r\n[s]\r\na=1\r\n");
        ExpectSuccess(call({"set", s.section, s.key, s.value}), "");
        ExpectSuccess(call({"get", s.section, s.key}), s.value + "\n");
        const std::string saved = Saved();
        EXPECT_TRUE(saved.starts_with("; keep me\r\n[s]\r\n")) << exact << saved;

        // Setting the same value again writes the same bytes.
        ExpectSuccess(call({"set", s.section, s.key, s.value}), "");
        EXPECT_EQ(Saved(), saved) << exact;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTrip,
    ::testing::Values(Setting{"s", "a", "2"}, Setting{"s", "new", ""},
                      Setting{"s", "b", " padded  ", true}, Setting{"s", "c", "x=y;z"},
                      Setting{"s", "d", "[not a section]"}, Setting{"s", "", "nameless"},
                      Setting{"s", "[k", "v"}, Setting{"s", "k]", "[v]"},
                      Setting{"s", " ;k", "v", true}, Setting{"[x]", "k", "v"},
                      Setting{"", "k", "v", true}, Setting{"a=b", "k", "v"},
                      Setting{"-opt", "-k", "--"}, Setting{"設定", "名前", "値"}));

struct RefusedCase {
    std::string name;
    std::vector<std::string> args;
    int status;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public ToolTest, public ::testing::WithParamInterface<RefusedCase> {};

// The tool keeps the layout, so a save could write these very bytes again; but it would replace the
// file, and the new file is another inode.
constexpr std::string_view kUnsaved = "; c\n[s]\na=1\n[t]";

ino_t InodeOf(const std::string& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_ino;
}

TEST_P(Refused, LeavesTheFileAsItWas) {
    const RefusedCase& c = GetParam();
    Write(kUnsaved);
    const ino_t before = InodeOf(file_);
    const ToolRun run = Run(c.args);
    ExpectFailure(run, c.status);
    EXPECT_NE(run.err.find(file_), std::string::npos) << run.err;
    EXPECT_EQ(Saved(), kUnsaved);
    EXPECT_EQ(InodeOf(file_), before) << "no save replaced the file";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, Refused,
    ::testing::Values(
        RefusedCase{"DeleteOfAMissingKey", {"FILE", "delete", "s", "b"}, 1},
        RefusedCase{"DeleteOfAMissingSection", {"FILE", "delete", "u"}, 1},
        RefusedCase{"DeleteOfAKeyInAMissingSection", {"FILE", "delete", "u", "a"}, 1},
        RefusedCase{"DeleteOfAKeyInASectionWithoutKeys", {"FILE", "delete", "t", "a"}, 1},
        RefusedCase{"DeleteWithAnEmptyKey", {"FILE", "delete", "s", ""}, 2},
        RefusedCase{"SetOfAValueWithALineFeed", {"FILE", "set", "s", "a", "x\ny"}, 2},
        RefusedCase{"SetOfAValueWithACarriageReturn", {"FILE", "set", "s", "a", "x\r"}, 2},
        RefusedCase{"SetOfAKeyWithALineEnd", {"FILE", "set", "s", "a\r\nb", "1"}, 2},
        RefusedCase{"SetOfASectionWithALineEnd", {"FILE", "set", "s]\n[t", "a", "1"}, 2},
        // Lines that would read back as another key, a comment or a section header.
        RefusedCase{"SetOfAKeyWithAnEqualsSign", {"FILE", "set", "s", "a=b", "c"}, 2},
        RefusedCase{"SetOfAKeyThatStartsAComment", {"FILE", "set", "s", ";a", "1"}, 2},
        RefusedCase{"SetOfAKeyAndValueThatMakeAHeader", {"FILE", "set", "s", "[a", "b]"}, 2},
        // The common grammar trims names and values, and "#" begins a comment there.
        RefusedCase{"SetOfAValueWithBlanksAtItsEnds", {"FILE", "set", "s", "a", " 1"}, 2},
        RefusedCase{"SetOfAKeyWithBlanksAtItsEnds", {"FILE", "set", "s", "a\t", "1"}, 2},
        RefusedCase{"SetOfASectionWithBlanksAtItsEnds", {"FILE", "set", "s ", "a", "1"}, 2},
        RefusedCase{"SetOfAKeyThatStartsAHashComment", {"FILE", "set", "s", "#a", "1"}, 2},
        // One refused key refuses the call: the keys before and after it are not set either.
        RefusedCase{"SetWhoseSecondKeyIsRefused", {"FILE", "set", "s", "a", "9", "b=c", "1"}, 2},
        RefusedCase{
            "SetWhoseLastValueIsRefused", {"FILE", "set", "s", "a", "9", "b", "2", "c", "x\ny"}, 2},
        RefusedCase{"DeleteWhoseSecondKeyIsMissing", {"FILE", "delete", "s", "a", "b"}, 1},
        RefusedCase{"DeleteWhoseSecondKeyIsEmpty", {"FILE", "delete", "s", "a", ""}, 2}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(ToolTest, RefusedSetCreatesNoFile) {
    const ToolRun run = Run({"FILE", "set", "s", "k", "two\nlines"});
    ExpectFailure(run, 2);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
}  // namespace halvet::test
