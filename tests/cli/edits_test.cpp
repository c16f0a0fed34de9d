// set and delete: the saved file byte for byte, comments kept; a set then get round trip; and the
// refusals that must leave the file exactly as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_cases.hpp"

namespace halvet::test {
namespace {

// Runs set and delete on small files and checks the saved bytes, down to line ends and comments.
// One table lists edits that succeed, another lists calls that must be refused, and between them a
// round trip stores texts that are awkward to write and reads them back under two grammars. Single
// tests cover UTF-16 and files that do not exist yet. A refusal is held to more than equal bytes:
// the file must not even have been replaced. The text below is the usual starting file, with CR LF
// ends and a comment after the last key of s, which shows where new keys go.
constexpr std::string_view kSettings =
    "; settings\r\n"
    "[s]\r\n"
    "a=1\r\n"
    "b=2\r\n"
    "; end of s\r\n"
    "\r\n"
    "[t]\r\n"
    "c=3\r\n";

using Edit = ToolCases;

// Edit and Refused are two names for one fixture class; GoogleTest takes the suite's name from the
// word written here, so the instantiation has to use the same word.
TEST_P(Edit, SavesTheFileWithEveryCommentInPlace) {
    ExpectSuccess(RunCase(), "");
    EXPECT_EQ(Saved(), GetParam().after);
}

// A new key goes right after the section's last key line, ahead of comments that follow it: z=26
// lands between b=2 and "; end of s", even when z is named before b in the call. What a value
// spans depends on the grammar: with --exact only b=2 is replaced and the indented line stays,
// while common takes both lines as the value. A "--" straight after set ends the options, but
// after a section it is a key like another. Naming a key twice is no error: set keeps the last
// value, and delete does not count the second mention as missing.
INSTANTIATE_TEST_SUITE_P(
    SetAndDelete, Edit,
    ::testing::Values(
        ToolCase{.name = "SetReplacesTheValue",
                 .before = std::string(kSettings),
                 .args = {"FILE", "set", "s", "a", "9"},
                 .after = "; settings\r\n[s]\r\na=9\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        ToolCase{
            .name = "SetAddsAKeyAfterTheLastKey",
            .before = std::string(kSettings),
            .args = {"FILE", "set", "s", "z", "26"},
            .after = "; settings\r\n[s]\r\na=1\r\nb=2\r\nz=26\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        ToolCase{.name = "SetAddsASectionAtTheEnd",
                 .before = std::string(kSettings),
                 .args = {"FILE", "set", "u", "x", "y"},
                 .after = "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n\r\n"
                          "[u]\r\nx=y\r\n"},
        ToolCase{.name = "SetTakesArgumentsAfterDashDashAsTheyAre",
                 .before = std::string(kSettings),
                 .args = {"FILE", "set", "--", "-s", "--k", "-1"},
                 .after = "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n\r\n"
                          "[-s]\r\n--k=-1\r\n"},
        ToolCase{.name = "SetKeepsTheLineEndsOfTheFile",
                 .before = "; c\n[s]\na=1",
                 .args = {"FILE", "set", "s", "a", "2"},
                 .after = "; c\n[s]\na=2"},
        ToolCase{.name = "SetOnAnLfFileChangesOnlyItsLine",
                 .before = "; c\n[s]\na=1\n; about b\nb=2\n  continued\n\n[t]\nc=3\n",
                 .args = {"--exact", "FILE", "set", "s", "b", "9"},
                 .after = "; c\n[s]\na=1\n; about b\nb=9\n  continued\n\n[t]\nc=3\n"},
        ToolCase{.name = "SetOfAContinuedValueReplacesItsLines",
                 .before = "; c\n[s]\na=1\n; about b\nb=2\n  continued\n\n[t]\nc=3\n",
                 .args = {"--dialect", "common", "FILE", "set", "s", "b", "9"},
                 .after = "; c\n[s]\na=1\n; about b\nb=9\n\n[t]\nc=3\n"},
        ToolCase{.name = "SetAddsAKeyRightAfterTheLastKeyLine",
                 .before = "[s]\na=1\n;b=example\n\n[t]\n",
                 .args = {"FILE", "set", "s", "b", "2"},
                 .after = "[s]\na=1\nb=2\n;b=example\n\n[t]\n"},
        ToolCase{.name = "SetOnAZeroByteFile",
                 .before = "",
                 .args = {"FILE", "set", "s", "k", "v"},
                 .after = "[s]" + std::string(kNewLine) + "k=v" + std::string(kNewLine)},
        ToolCase{.name = "DeleteRemovesTheKey",
                 .before = std::string(kSettings),
                 .args = {"FILE", "delete", "s", "a"},
                 .after = "; settings\r\n[s]\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        ToolCase{.name = "DeleteOfTheLastKeyKeepsTheHeader",
                 .before = std::string(kSettings),
                 .args = {"FILE", "delete", "t", "c"},
                 .after = "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\n"},
        ToolCase{.name = "DeleteRemovesTheSection",
                 .before = std::string(kSettings),
                 .args = {"FILE", "delete", "t"},
                 .after = "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n"},
        ToolCase{.name = "DeleteOfTheKeyDashDashKeepsTheSection",
                 .before = "[s]\r\na=1\r\n--=2\r\n",
                 .args = {"FILE", "delete", "s", "--"},
                 .after = "[s]\r\na=1\r\n"},
        ToolCase{
            .name = "SetOfSeveralKeysInOneCall",
            .before = std::string(kSettings),
            .args = {"FILE", "set", "s", "a", "9", "z", "26", "b", "8"},
            .after = "; settings\r\n[s]\r\na=9\r\nb=8\r\nz=26\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        ToolCase{.name = "SetOfAKeyNamedTwiceKeepsTheLastValue",
                 .before = std::string(kSettings),
                 .args = {"FILE", "set", "t", "c", "4", "c", "5"},
                 .after = "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=5\r\n"},
        ToolCase{.name = "SetOfSeveralKeysOfANewSection",
                 .before = "[s]\na=1\n",
                 .args = {"FILE", "set", "n", "x", "1", "y", "2"},
                 .after = "[s]\na=1\n\n[n]\nx=1\ny=2\n"},
        ToolCase{.name = "DeleteOfSeveralKeys",
                 .before = std::string(kSettings),
                 .args = {"FILE", "delete", "s", "b", "a"},
                 .after = "; settings\r\n[s]\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        ToolCase{.name = "DeleteOfAKeyNamedTwice",
                 .before = std::string(kSettings),
                 .args = {"FILE", "delete", "s", "a", "a"},
                 .after = "; settings\r\n[s]\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"},
        ToolCase{.name = "DeleteRemovesEverySectionOfTheName",
                 .before = "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n[s]\r\n",
                 .args = {"FILE", "delete", "s"},
                 .after = "\r\n[t]\r\nb=2\r\n"}),
    CaseName);

// The key and the new value arrive as UTF-8 and must be matched and stored in the file's own
// encoding, with the mark kept. The literal is cut before the 1 because a digit straight after \0
// would be read as part of that octal escape.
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
    // Byte 16 is the low byte of the value: two bytes of mark, then seven characters of two bytes
    // each, from "[" to "=". Changing it alone means that nothing else in the file may move.
    after[16] = '2';
    EXPECT_EQ(Saved(), after);
}

// With no line in the file to copy a line end from, the new one is written with kNewLine, as in
// the zero-byte case above.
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

// Shows a failing case as the line it stands for, such as [s] a=2; the cases have no names of
// their own.
void PrintTo(const Setting& s, std::ostream* os) {
    *os << '[' << s.section << "] " << s.key << '=' << s.value;
}

class RoundTrip : public ToolTest, public ::testing::WithParamInterface<Setting> {};

// Under each grammar the value is set, read back, and set again. The second set must leave the
// same bytes, which would show a key added twice or a text that changes a little with every save.
TEST_P(RoundTrip, GetReturnsWhatSetStoredAndTheCommentStays) {
    const Setting& s = GetParam();
    // Each pass writes its own starting file, so nothing the exact pass stored is seen by the
    // common one.
    for (const bool exact : {true, false}) {
        if (!exact && s.exactOnly) {
            continue;
        }
        // The second insert goes in front of the first, so {"set", "s", "a", "2"} becomes
        // --dialect exact -- FILE set s a 2. The "--" ends the options before any text of the
        // case, so that "-opt", "-k" and the value "--" are taken as they are.
        const auto call = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"--", "FILE"});
            // Against the common grammar, since the generic dialect that the file's name gives
            // refuses values that other dialects read otherwise (";" in "x=y;z").
            args.insert(args.begin(), {"--dialect", exact ? "exact" : "common"});
            return Run(args);
        };
        Write("; keep me\r\n[s]\r\na=1\r\n");
        ExpectSuccess(call({"set", s.section, s.key, s.value}), "");
        ExpectSuccess(call({"get", s.section, s.key}), s.value + "\n");
        const std::string saved = Saved();
        // The header must still follow the comment directly, so a key stored above the first
        // header would fail here; that is why the case with an empty section name is left to the
        // exact grammar.
        EXPECT_TRUE(saved.starts_with("; keep me\r\n[s]\r\n")) << exact << saved;

        // Setting the same value again writes the same bytes.
        ExpectSuccess(call({"set", s.section, s.key, s.value}), "");
        EXPECT_EQ(Saved(), saved) << exact;
    }
}

// Many of these come close to another kind of line without being one: "[k" with v gives [k=v,
// which has no closing bracket, and "k]" with "[v]" gives k]=[v], which does not start with one. "
// ;k" is exact only, because trimmed it would begin a comment. No name function is given, so
// GoogleTest numbers the cases, and inserting one in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTrip,
    ::testing::Values(Setting{"s", "a", "2"}, Setting{"s", "new", ""},
                      Setting{"s", "b", " padded  ", true}, Setting{"s", "c", "x=y;z"},
                      Setting{"s", "d", "[not a section]"}, Setting{"s", "", "nameless"},
                      Setting{"s", "[k", "v"}, Setting{"s", "k]", "[v]"},
                      Setting{"s", " ;k", "v", true}, Setting{"[x]", "k", "v"},
                      Setting{"", "k", "v", true}, Setting{"a=b", "k", "v"},
                      Setting{"-opt", "-k", "--"}, Setting{"設定", "名前", "値"}));

using Refused = ToolCases;

// The tool keeps the layout, so a save could write these very bytes again; but it would replace the
// file, and the new file is another inode.
constexpr std::string_view kUnsaved = "; c\n[s]\na=1\n[t]";

// EXPECT is used because the ASSERT macros return without a value and do not compile in a function
// that returns one. If stat fails, the test is already marked as failed and the zeroed struct
// gives 0.
ino_t InodeOf(const std::string& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_ino;
}

// Equal bytes alone would not show that a refused call saved nothing, so the inode is compared as
// well. The table gives only arguments and a status; the starting text is kUnsaved for all its
// cases.
TEST_P(Refused, LeavesTheFileAsItWas) {
    const ToolCase& c = GetParam();
    Write(kUnsaved);
    // Taken after Write, which may itself make the file, and before the run, so that only the tool
    // can account for a difference.
    const ino_t before = InodeOf(file_);
    const ToolRun run = Run(c.args);
    ExpectFailure(run, c.status);
    // The message has to name the file it is about, by the path the tool was given.
    EXPECT_NE(run.err.find(file_), std::string::npos) << run.err;
    EXPECT_EQ(Saved(), kUnsaved);
    EXPECT_EQ(InodeOf(file_), before) << "no save replaced the file";
}

// Status 1 means that something to delete is not there, status 2 that a name or value cannot be
// taken. The texts refused with 2 would not read back as given: "a=b" with c makes a=b=c, which is
// key a with value b=c, and "[a" with "b]" makes [a=b], a header. A call with several keys
// succeeds or fails as a whole: deleting a and b from s, where b does not exist, must leave a=1 in
// place.
INSTANTIATE_TEST_SUITE_P(
    Edits, Refused,
    ::testing::Values(
        ToolCase{.name = "DeleteOfAMissingKey", .args = {"FILE", "delete", "s", "b"}, .status = 1},
        ToolCase{.name = "DeleteOfAMissingSection", .args = {"FILE", "delete", "u"}, .status = 1},
        ToolCase{.name = "DeleteOfAKeyInAMissingSection",
                 .args = {"FILE", "delete", "u", "a"},
                 .status = 1},
        ToolCase{.name = "DeleteOfAKeyInASectionWithoutKeys",
                 .args = {"FILE", "delete", "t", "a"},
                 .status = 1},
        ToolCase{.name = "DeleteWithAnEmptyKey", .args = {"FILE", "delete", "s", ""}, .status = 2},
        ToolCase{.name = "SetOfAValueWithALineFeed",
                 .args = {"FILE", "set", "s", "a", "x\ny"},
                 .status = 2},
        ToolCase{.name = "SetOfAValueWithACarriageReturn",
                 .args = {"FILE", "set", "s", "a", "x\r"},
                 .status = 2},
        ToolCase{.name = "SetOfAKeyWithALineEnd",
                 .args = {"FILE", "set", "s", "a\r\nb", "1"},
                 .status = 2},
        ToolCase{.name = "SetOfASectionWithALineEnd",
                 .args = {"FILE", "set", "s]\n[t", "a", "1"},
                 .status = 2},
        // Lines that would read back as another key, a comment or a section header.
        ToolCase{.name = "SetOfAKeyWithAnEqualsSign",
                 .args = {"FILE", "set", "s", "a=b", "c"},
                 .status = 2},
        ToolCase{.name = "SetOfAKeyThatStartsAComment",
                 .args = {"FILE", "set", "s", ";a", "1"},
                 .status = 2},
        ToolCase{.name = "SetOfAKeyAndValueThatMakeAHeader",
                 .args = {"FILE", "set", "s", "[a", "b]"},
                 .status = 2},
        // The common grammar trims names and values, and "#" begins a comment there.
        ToolCase{.name = "SetOfAValueWithBlanksAtItsEnds",
                 .args = {"FILE", "set", "s", "a", " 1"},
                 .status = 2},
        ToolCase{.name = "SetOfAKeyWithBlanksAtItsEnds",
                 .args = {"FILE", "set", "s", "a\t", "1"},
                 .status = 2},
        ToolCase{.name = "SetOfASectionWithBlanksAtItsEnds",
                 .args = {"FILE", "set", "s ", "a", "1"},
                 .status = 2},
        ToolCase{.name = "SetOfAKeyThatStartsAHashComment",
                 .args = {"FILE", "set", "s", "#a", "1"},
                 .status = 2},
        // One refused key refuses the call: the keys before and after it are not set either.
        ToolCase{.name = "SetWhoseSecondKeyIsRefused",
                 .args = {"FILE", "set", "s", "a", "9", "b=c", "1"},
                 .status = 2},
        ToolCase{.name = "SetWhoseLastValueIsRefused",
                 .args = {"FILE", "set", "s", "a", "9", "b", "2", "c", "x\ny"},
                 .status = 2},
        ToolCase{.name = "DeleteWhoseSecondKeyIsMissing",
                 .args = {"FILE", "delete", "s", "a", "b"},
                 .status = 1},
        ToolCase{.name = "DeleteWhoseSecondKeyIsEmpty",
                 .args = {"FILE", "delete", "s", "a", ""},
                 .status = 2}),
    CaseName);

// The counterpart of SetCreatesAFileThatDoesNotExist: the value is refused for its line end, and
// not even an empty file may be left behind.
TEST_F(ToolTest, RefusedSetCreatesNoFile) {
    const ToolRun run = Run({"FILE", "set", "s", "k", "two\nlines"});
    ExpectFailure(run, 2);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
}  // namespace halvet::test
