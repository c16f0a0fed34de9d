// get --type=bool|int: each value read as git config --type reads it, run side by side on one
// file; and --type=float, which git has not, by its own table.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// These tests check how get and get-all convert values to a requested type. For bool and int no
// results are written down: LikeGitConfig writes each value to a file, asks git first and the tool
// second, and takes git's output or refusal as the expected result. FloatValue compares with a
// table instead, and the last test covers repeated keys, defaults and the wording of errors.
// Without git installed the comparisons are skipped, while the others still run.
struct TypedCase {
    // Goes unchanged into --type= for both programs, and unquoted into the shell command, so it
    // must be a plain word.
    std::string type;
    std::string value;
};

// The quotes keep an empty value visible in a failure's output.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.type << " '" << c.value << "'"; }

class LikeGitConfig : public ToolTest, public ::testing::WithParamInterface<TypedCase> {
protected:
    // Gives the command's exit status, or -1 when it did not exit normally, as when a signal ended
    // it. Callers only tell 0 from the rest, so -1 counts as a failure of git.
    static int Shell(const std::string& command) {
        const int status = std::system(command.c_str());  // NOLINT(cert-env33-c): a test's tool
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_P(LikeGitConfig, ReadsTheValueAsGitDoes) {
    // A shell that cannot find git returns a status other than 0, so such a machine skips the test
    // instead of reading every value as refused by git.
    if (Shell("git --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "git is not installed";
    }
    const TypedCase& c = GetParam();
    // As git writes its own files: a tab before the key, blanks around "=".
    Write("[core]\n\tbare = false\n[s]\n\tk = " + c.value + "\n");
    const std::string gitOut = dir_.File("git.out");
    // With -f git reads this file alone, so the user's own settings cannot change the result. The
    // paths are quoted against blanks in the temporary folder's name. Git's messages are dropped,
    // as only its status and its stdout are compared.
    const int gitStatus = Shell("git config -f '" + file_ + "' --type=" + c.type + " s.k >'" +
                                gitOut + "' 2>/dev/null");
    const ToolRun run = Run({"--type=" + c.type, "FILE", "get", "s", "k"});
    // The outputs must agree to the byte, the line end included.
    if (gitStatus == 0) {
        ExpectSuccess(run, ReadBytes(gitOut));
    } else {
        // The tool's status is 2 whatever status git failed with.
        ExpectFailure(run, 2);
        // The text stops at "is not " because what follows names the type, and this test serves
        // both bool and int.
        EXPECT_NE(run.err.find("key \"k\" in section \"s\": \"" + c.value + "\" is not "),
                  std::string::npos)
            << run.err;
    }
}

std::vector<TypedCase> Cases(const std::string& type, const std::vector<std::string>& values) {
    std::vector<TypedCase> cases;
    cases.reserve(values.size());
    for (const std::string& value : values) {
        cases.push_back({type, value});
    }
    return cases;
}

// Beside the words in mixed case there are numbers, with 2147483647 and 2147483648 on the two
// sides of the signed 32-bit limit, and near misses such as "truex" and "y". No name function is
// given, so the tests are numbered: "" or "-1" could not be part of a test's name.
INSTANTIATE_TEST_SUITE_P(
    Bool, LikeGitConfig,
    ::testing::ValuesIn(
        Cases("bool", {"true",        "false", "yes", "no",  "on", "off",        "1",
                       "0",           "TRUE",  "Yes", "oFF", "",   "2",          "-1",
                       "10",          "1k",    "0k",  "0x0", "00", "2147483647", "2147483648",
                       "-2147483648", "truex", "T",   "y",   "08", "0x",         "enabled"})));

// The large values with a unit sit at the signed 64-bit limit: 8589934591g is 2^63 - 2^30 and
// fits, 8589934592g is 2^63 and does not; 9007199254740991k is 2^63 - 1024, and one more k is
// again 2^63. "010" and "08" try the leading zero that marks octal, where 8 is no digit, and "1kk"
// a second unit.
INSTANTIATE_TEST_SUITE_P(Int, LikeGitConfig,
                         ::testing::ValuesIn(Cases("int", {"10",
                                                           "-10",
                                                           "+5",
                                                           "0",
                                                           "1k",
                                                           "1K",
                                                           "1m",
                                                           "1M",
                                                           "1g",
                                                           "1G",
                                                           "0x10",
                                                           "0X1f",
                                                           "-0x10",
                                                           "010",
                                                           "08",
                                                           "0x",
                                                           "1kb",
                                                           "1t",
                                                           "1.5",
                                                           "",
                                                           "abc",
                                                           "0b1",
                                                           "1e3",
                                                           "2147483648",
                                                           "9223372036854775807",
                                                           "9223372036854775808",
                                                           "-9223372036854775807",
                                                           "-9223372036854775808",
                                                           "8589934591g",
                                                           "8589934592g",
                                                           "-8589934591g",
                                                           "9007199254740991k",
                                                           "9007199254740992k",
                                                           "1kk",
                                                           "-1k"})));

struct FloatCase {
    std::string value;
    int status;
    // With status 0 this is the whole of stdout; otherwise it is a piece of the message on stderr.
    std::string out;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << '\'' << c.value << '\''; }

class FloatValue : public ToolTest, public ::testing::WithParamInterface<FloatCase> {};

// As out has two meanings, the status decides whether it is compared in full or searched for in
// the error line.
TEST_P(FloatValue, PrintsTheShortestFormOfTheNumber) {
    const FloatCase& c = GetParam();
    Write("[s]\nk = " + c.value + "\n");
    const ToolRun run = Run({"--type=float", "FILE", "get", "s", "k"});
    if (c.status == 0) {
        ExpectSuccess(run, c.out);
    } else {
        ExpectFailure(run, c.status);
        EXPECT_NE(run.err.find(c.out), std::string::npos) << run.err;
    }
}

// The form printed is not the one read: 1.50 loses its last zero, +1e3 becomes 1000 and -.5 gains
// a zero. 1e309 is a decimal number but lies above the largest double, about 1.8e308, so its
// message differs from that for inf, nan and 0x1p3, which C's strtod would read.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FloatValue,
    ::testing::Values(FloatCase{"0.75", 0, "0.75\n"}, FloatCase{"1.50", 0, "1.5\n"},
                      FloatCase{"+1e3", 0, "1000\n"}, FloatCase{"-.5", 0, "-0.5\n"},
                      FloatCase{"1E300", 0, "1e+300\n"}, FloatCase{"7", 0, "7\n"},
                      FloatCase{"1e309", 2, "too large or too near 0"},
                      FloatCase{"inf", 2, "\"inf\" is not a decimal number"},
                      FloatCase{"nan", 2, "\"nan\" is not a decimal number"},
                      FloatCase{"0x1p3", 2, "\"0x1p3\" is not a decimal number"},
                      FloatCase{"1,5", 2, "\"1,5\" is not a decimal number"},
                      FloatCase{"", 2, "\"\" is not a decimal number"}));

TEST_F(ToolTest, TypedGetAllAndDefaults) {
    // A systemd unit's booleans, in systemd's own spellings.
    Write(
        "[Service]\nPrivateTmp=yes\nNoNewPrivileges=true\nProtectHome=read-only\n"
        "[Service]\nPrivateTmp=0\n");
    // The file has two [Service] sections, and get-all takes PrivateTmp from both: yes gives true,
    // 0 gives false.
    ExpectSuccess(Run({"--type=bool", "FILE", "get-all", "Service", "PrivateTmp"}),
                  "true\nfalse\n");
    ExpectSuccess(Run({"--type=bool", "FILE", "get", "Service", "NoNewPrivileges"}), "true\n");
    // MemoryDeny is not in the file, so the default is used, and it is converted like a value from
    // the file: off is printed as false.
    ExpectSuccess(Run({"--type=bool", "FILE", "get", "Service", "MemoryDeny", "off"}), "false\n");
    // Here too the default is converted: 64k is 64 * 1024 = 65536.
    ExpectSuccess(Run({"--type=int", "FILE", "get", "Service", "LimitNOFILE", "64k"}), "65536\n");
    const ToolRun mode = Run({"--type=bool", "FILE", "get", "Service", "ProtectHome"});
    ExpectFailure(mode, 2);
    EXPECT_EQ(mode.err, "halvet: " + file_ +
                            ": key \"ProtectHome\" in section \"Service\": \"read-only\" is not a "
                            "boolean (true, yes, on, false, no, off, an integer or nothing)\n");
    // A default that is not of the type fails with 2 as well, and the message names DEFAULT, not
    // the key, as the source of the bad text.
    const ToolRun badDefault = Run({"--type=int", "FILE", "get", "Service", "Nice", "low"});
    ExpectFailure(badDefault, 2);
    EXPECT_NE(badDefault.err.find(": DEFAULT \"low\" is not an integer"), std::string::npos)
        << badDefault.err;
    // One value not of the type fails get-all whole.
    Write("[s]\nk=1\nk=x\n");
    // The first k is a good integer, yet ExpectFailure wants stdout empty, so nothing may be
    // printed before the last value has been read.
    ExpectFailure(Run({"--type=int", "FILE", "get-all", "s", "k"}), 2);
    // A missing key is still "not found", not "not of the type".
    ExpectFailure(Run({"--type=int", "FILE", "get", "s", "j"}), 1);
}

}  // namespace
}  // namespace halvet::test
