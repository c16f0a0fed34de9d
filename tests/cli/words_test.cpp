// The words of the tool's messages: a missing section named as such, a refusal naming the text at
// fault, and a failed read of standard input saying why.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <halvet/halvet.hpp>
#include <string>
#include <vector>

#include "tool_cases.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace halvet::test {
namespace {

// PHP holds one live key, engine. Its extension line and the only key line of Date are commented
// out, so a lookup of date.timezone finds the section and must still miss the key. These bytes are
// both the input and what the file is compared with afterwards.
constexpr std::string_view kPhpIni =
    "[PHP]\n"
    "engine = On\n"
    ";extension=curl\n"
    "\n"
    "[Date]\n"
    ";date.timezone =\n";

// One run that must fail. The name becomes part of the gtest name through the lambda that closes
// the suite, so it has to be unique and made of letters and digits.
struct WordsCase {
    std::string name;
    std::vector<std::string> args;
    // In these cases 1 goes with a section or key that is not there, and 2 with a name or value
    // that set refuses.
    int status;
    std::string message;  // after "halvet: FILE: "
};

// gtest finds this by argument-dependent lookup; without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface is used rather than TestWithParam, which would bring in a second
// ::testing::Test beside the one under ToolTest.
class Words : public ToolTest, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(Words, NameWhatIsAtFault) {
    const WordsCase& c = GetParam();
    Write(kPhpIni);
    const ToolRun run = Run(c.args);
    ExpectFailure(run, c.status);
    // The whole of standard error is compared, so an extra line or a missing line feed fails as
    // surely as a wrong word.
    EXPECT_EQ(run.err, "halvet: " + file_ + ": " + c.message + "\n");
    // This holds the messages to their "nothing was written". With engine and memory_limit to
    // delete, engine exists, yet it must stay because the other key is missing.
    EXPECT_EQ(Saved(), kPhpIni);
}

// The last two cases differ in grammar: by default a key may begin with neither ";" nor "#", while
// under --exact the message names ";" alone.
INSTANTIATE_TEST_SUITE_P(
    PhpIni, Words,
    ::testing::Values(
        WordsCase{"GetOfAMissingSection",
                  {"FILE", "get", "Session", "save_path"},
                  1,
                  "no section \"Session\""},
        WordsCase{"GetAllOfAMissingSection",
                  {"FILE", "get-all", "Session", "save_path"},
                  1,
                  "no section \"Session\""},
        WordsCase{"GetOfAMissingKey",
                  {"FILE", "get", "PHP", "memory_limit"},
                  1,
                  "no key \"memory_limit\" in section \"PHP\""},
        WordsCase{"GetOfAKeyOnlyCommentedOut",
                  {"FILE", "get", "Date", "date.timezone"},
                  1,
                  "no key \"date.timezone\" in section \"Date\""},
        WordsCase{"DeleteOfAKeyOfAMissingSection",
                  {"FILE", "delete", "Session", "save_path"},
                  1,
                  "no section \"Session\"; nothing was written"},
        WordsCase{"DeleteOfAMissingKey",
                  {"FILE", "delete", "PHP", "engine", "memory_limit"},
                  1,
                  "no key \"memory_limit\" in section \"PHP\" to delete; nothing was written"},
        WordsCase{"SetOfASectionWithABlank",
                  {"FILE", "set", " PHP", "engine", "Off"},
                  2,
                  "section \" PHP\": a section name cannot begin or end with a blank (it would "
                  "read back without it; --exact keeps blanks); nothing was written"},
        WordsCase{"SetOfASectionWithALineBreak",
                  {"FILE", "set", "PHP\n", "engine", "Off"},
                  2,
                  "section \"PHP\\n\": a section name cannot hold a line break (CR or LF); "
                  "nothing was written"},
        WordsCase{"SetOfAKeyWithABlank",
                  {"FILE", "set", "PHP", "engine ", "Off"},
                  2,
                  "key \"engine \": a key name cannot begin or end with a blank (it would read "
                  "back without it; --exact keeps blanks); nothing was written"},
        WordsCase{"SetOfAValueWithABlank",
                  {"FILE", "set", "PHP", "engine", "Off "},
                  2,
                  "key \"engine\": a value cannot begin or end with a blank (it would read back "
                  "without it; --exact keeps blanks); nothing was written"},
        WordsCase{"SetOfAHashKey",
                  {"FILE", "set", "PHP", "#engine", "Off"},
                  2,
                  "key \"#engine\": a key name cannot begin with \";\" or \"#\" (the line would be "
                  "a comment); nothing was written"},
        WordsCase{"SetOfASemicolonKeyExactly",
                  {"--exact", "FILE", "set", "PHP", ";engine", "1"},
                  2,
                  "key \";engine\": a key name cannot begin with \";\" (the line would be a "
                  "comment); nothing was written"}),
    [](const ::testing::TestParamInfo<WordsCase>& info) { return info.param.name; });

// The class gives the library's callers the sentences the tool prints.
TEST(Describe, GivesTheToolsSentences) {
    // No path is set and nothing is read: CheckSetting judges a setting without a file.
    Halvet doc;
    doc.LineGrammar(Halvet::Grammar::Common);
    EXPECT_EQ(Halvet::Describe(doc.CheckSetting(" s", "k", "v")),
              "a section name cannot begin or end with a blank (it would read back without it; "
              "--exact keeps blanks)");
    EXPECT_EQ(Halvet::Describe(doc.CheckSetting("s", "k=", "v")), "a key name cannot hold \"=\"");
    // The grammar passed to Describe picks the wording. Exact names ";" alone, though doc itself
    // was set to Common.
    EXPECT_EQ(Halvet::Describe(doc.CheckSetting("s", ";k", "v"), Halvet::Grammar::Exact),
              "a key name cannot begin with \";\" (the line would be a comment)");
    EXPECT_EQ(Halvet::Describe(Halvet::Error{Halvet::Reason::NotAFile}), "not a regular file");
    EXPECT_EQ(Halvet::Describe(Halvet::Error{}), "no error");
    // Only some text is required for Other; its wording is left open.
    EXPECT_FALSE(Halvet::Describe(Halvet::Error{Halvet::Reason::Other}).empty());
}

#ifndef _WIN32
TEST_F(ToolTest, MergeSaysWhyStandardInputCannotBeRead) {
    Write(kPhpIni);
    const std::string folder = dir_.File("fragment.d");
    // On POSIX a directory can be opened for reading and only the read fails, with EISDIR, so this
    // reaches the reading of standard input.
    std::filesystem::create_directory(folder);
    const ToolRun fromFolder = RunTool({file_, "merge"}, nullptr, folder.c_str());
    ExpectFailure(fromFolder, 3);
    EXPECT_EQ(fromFolder.err,
              "halvet: " + file_ + ": cannot read standard input: Is a directory\n");
    // Closed: the shell's "<&-".
    const std::string err = dir_.File("err.txt");
    // The single quotes keep paths with blanks whole for the shell, so the paths must not hold a
    // single quote themselves.
    const std::string command =
        std::string("'") + HALVET_TOOL + "' '" + file_ + "' merge <&- 2>'" + err + "'";
    const int status = std::system(command.c_str());  // NOLINT(cert-env33-c): a test's tool
    // On POSIX std::system gives a wait status, not the exit code: exit code 3 is commonly 768.
    // WEXITSTATUS has a meaning only once WIFEXITED holds.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(ReadBytes(err),
              "halvet: " + file_ + ": cannot read standard input: Bad file descriptor\n");
    EXPECT_EQ(Saved(), kPhpIni);
}
#endif

}  // namespace
}  // namespace halvet::test
