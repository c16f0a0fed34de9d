// Edits given bytes that are not UTF-8. Only POSIX passes a program its arguments as bytes; Windows
// passes UTF-16, which the tool receives as valid UTF-8 always.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

TEST_F(ToolTest, SetOnAUtf16FileRefusesATextThatIsNotUtf8) {
    const std::string before(
        "\xFE\xFF\0[\0s\0]\0\n\0k\0=\0"
        "1\0\n",
        18);
    Write(before);
    struct Case {
        std::vector<std::string> args;
        std::string text;  // the one that is not UTF-8
    };
    for (const Case& c :
         {Case{{"--dialect", "common", "FILE", "set", "s", "k", "\xFF"}, "a value"},
          Case{{"--dialect", "common", "FILE", "set", "s", "\xC3", "1"}, "a key name"},
          Case{{"--dialect", "common", "FILE", "set", "\xED\xA0\x80", "k", "1"},
               "a section name"}}) {
        const ToolRun run = Run(c.args);
        ExpectFailure(run, 2);
        EXPECT_NE(run.err.find("the file is UTF-16 and " + c.text + " is not valid UTF-8"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(Saved(), before);
    }
}

}  // namespace
}  // namespace halvet::test
