// list's output read by the programs it is made for: the shell's eval and Python's json module,
// with hostile values and bytes that are not UTF-8. No value runs a command.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// The settings of kHostile, set through the tool, so that the test file holds what set stores.
constexpr std::string_view kHostile =
    "[app]\n"
    "quote=it's \"quoted\"\n"
    "command=$(touch pwned); `touch pwned`; touch pwned\n"
    "backslash=C:\\temp\\new\\\n"
    "bytes=\xFF\xFE end\n"
    "dollar=$HOME ${PATH} $1\n"
    "newline=\\n\n"
    "empty=\n";

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());  // NOLINT(cert-env33-c): a test's tool
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes for a shell command line built by the test itself.
std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (const char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

TEST_F(ToolTest, ShellFormatEvaluatedGivesEveryValueAndRunsNothing) {
    Write(kHostile);
    const std::string out = dir_.File("values.txt");
    const std::string pwned = dir_.File("pwned");
    // Each variable printed between markers, so that empty values and trailing blanks show.
    const std::string script =
        "cd " + ShellWord(dir_.File("")) + " && eval \"$(" + ShellWord(HALVET_TOOL) +
        " --format=sh " + ShellWord(file_) +
        " list app)\" && for v in \"$quote\" \"$command\" \"$backslash\" \"$bytes\" \"$dollar\" "
        "\"$newline\" \"$empty\"; do printf '<%s>\\n' \"$v\"; done > " +
        ShellWord(out);
    ASSERT_EQ(Shell("sh -c " + ShellWord(script)), 0);
    EXPECT_EQ(ReadBytes(out),
              "<it's \"quoted\">\n<$(touch pwned); `touch pwned`; touch pwned>\n"
              "<C:\\temp\\new\\>\n<\xFF\xFE end>\n<$HOME ${PATH} $1>\n<\\n>\n<>\n");
    EXPECT_FALSE(std::filesystem::exists(FsPath(pwned)));
}

TEST_F(ToolTest, JsonFormatIsReadByPythonsJsonModule) {
    if (Shell("python3 -c 'import json' 2>/dev/null") != 0) {
        GTEST_SKIP() << "no python3";
    }
    Write(
        "[app]\nquote=it's \"q\"\nback=C:\\x\\\nctrl=a\x01\x1F\x7F\ncjk=設定\n\n[app]\nquote=2\n"
        "[]\n=\n");
    const std::string json = dir_.File("list.json");
    WriteBytes(json, "");  // stdout goes to a file that exists
    ASSERT_EQ(RunTool({"--format=json", file_, "list"}, json.c_str()).status, 0);
    const std::string printed = dir_.File("printed.txt");
    const std::string program =
        "import json,sys\n"
        "data = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "out = open(sys.argv[2], 'w', encoding='utf-8', newline='')\n"
        "for s in data:\n"
        "    for k, v in s['keys']:\n"
        "        out.write(repr((s['section'], k, v)) + '\\n')\n";
    ASSERT_EQ(Shell("python3 -c " + ShellWord(program) + " " + ShellWord(json) + " " +
                    ShellWord(printed)),
              0);
    EXPECT_EQ(ReadBytes(printed),
              "('app', 'quote', 'it\\'s \"q\"')\n('app', 'back', 'C:\\\\x\\\\')\n"
              "('app', 'ctrl', 'a\\x01\\x1f\\x7f')\n('app', 'cjk', '設定')\n"
              "('app', 'quote', '2')\n('', '', '')\n");
}

}  // namespace
}  // namespace halvet::test
