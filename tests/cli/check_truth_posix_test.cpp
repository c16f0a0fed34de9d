// --check against the real run, for each way that docs/tool.md and docs/saving.md say an edit
// fails: the dry run fails with the real run's status and message where the real run fails, writes
// nothing, and where the real run would write, says that it would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run_in_child.hpp"
#include "save_support.hpp"
#include "tool_runner.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kSettings = "[s]\nk=v\n";

class CheckTruth;

struct TruthCase {
    std::string name;
    // Makes the scene; returns FILE, or "" with skip saying why the scene cannot be had here.
    std::function<std::string(CheckTruth&, std::string& skip)> scene;
    bool asAnotherUser;             // run as nobody (root only: skipped otherwise)
    std::vector<std::string> call;  // options and command; "FILE" stands for the file
    int status;                     // the real run's
    std::string message;            // the real run's, after "halvet: FILE: "; "" for none
    bool changes = true;            // whether the real run, when it succeeds, changes FILE
};

void PrintTo(const TruthCase& c, std::ostream* os) { *os << c.name; }

class CheckTruth : public ToolTest, public ::testing::WithParamInterface<TruthCase> {
public:
    void TearDown() override {
        if (holder_ >= 0) {
            ::close(holder_);
        }
        unwritable_.reset();
        for (const std::string& folder : chmodded_) {
            ::chmod(folder.c_str(), 0755);
        }
    }

    // A folder that nobody but root may write, for the tool's user: 0755 and root's when the test
    // runs as root (the tool then runs as nobody), 0555 otherwise.
    // With a settings file in it, writable by anyone, when name is not empty.
    std::string ReadOnlyFolder(std::string_view name = {}) {
        std::string folder = dir_.File("ro");
        std::filesystem::create_directory(folder);
        if (!name.empty()) {
            const std::string file = folder + "/" + std::string(name);
            WriteBytes(file, kSettings);
            ::chmod(file.c_str(), 0666);
        }
        ::chmod(dir_.Path().c_str(), 0755);
        ::chmod(folder.c_str(), ::geteuid() == 0 ? 0755 : 0555);
        chmodded_.push_back(folder);
        return folder;
    }
    std::string Settings(mode_t mode) {
        Write(kSettings);
        ::chmod(dir_.Path().c_str(), 0755);
        ::chmod(file_.c_str(), mode);
        return file_;
    }
    void Hold(int operation) {
        holder_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder_, 0);
        ASSERT_EQ(::flock(holder_, operation | LOCK_NB), 0);
    }
    std::string File() const { return file_; }
    const TempDir& Dir() const { return dir_; }

    std::unique_ptr<Unwritable> unwritable_;

private:
    int holder_ = -1;
    std::vector<std::string> chmodded_;
};

// What is wrong with check and real as the case expects them; "" when nothing.
std::string Problems(const TruthCase& c, const std::string& file, const ToolRun& check,
                     const ToolRun& real) {
    std::string problems;
    const std::string said = c.message.empty() ? "" : "halvet: " + file + ": " + c.message + "\n";
    if (real.status != c.status || real.err != said) {
        problems += "the real run: " + ::testing::PrintToString(real) + "; ";
    }
    // Where the real run changes FILE, the dry run says it would (4).
    const int checkStatus = c.status == 0 && c.changes ? 4 : c.status;
    if (check.status != checkStatus || check.err != real.err || !check.out.empty()) {
        problems += "--check: " + ::testing::PrintToString(check) + "; ";
    }
    return problems;
}

TEST_P(CheckTruth, FailsWhereTheRealRunFailsWithItsWords) {
    const TruthCase& c = GetParam();
    if (c.asAnotherUser && ::geteuid() != 0) {
        GTEST_SKIP() << "only root can run the tool as another user";
    }
    if (const std::string barred = OtherUsersBarredHere(); c.asAnotherUser && !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    std::string skip;
    const std::string file = c.scene(*this, skip);
    if (file.empty()) {
        GTEST_SKIP() << skip;
    }
    std::vector<std::string> args = c.call;
    std::replace(args.begin(), args.end(), std::string("FILE"), file);
    std::vector<std::string> checkArgs = args;
    checkArgs.insert(checkArgs.begin(), "--check");
    const auto entries = [&] { return EntriesOf(std::filesystem::path(file).parent_path()); };
    const bool existed = std::filesystem::exists(file);
    // The kernel's files are no test's to compare.
    const bool ours = file.starts_with(Dir().Path().string());
    const std::string before = existed && ::access(file.c_str(), R_OK) == 0 ? ReadBytes(file) : "";
    std::vector<std::string> entriesBefore;
    if (std::filesystem::is_directory(std::filesystem::path(file).parent_path())) {
        entriesBefore = entries();
    }
    const auto run = [&]() -> std::string {
        const ToolRun check = RunTool(checkArgs);
        // The dry run wrote nothing and made nothing.
        if (std::filesystem::exists(file) != existed) {
            return "--check made or removed FILE";
        }
        const ToolRun real = RunTool(args);
        return Problems(c, file, check, real);
    };
    const std::string verdict =
        c.asAnotherUser ? RunAsAnotherUser([&](uid_t /*uid*/) { return run(); }) : run();
    EXPECT_EQ(verdict, "");
    if (c.status != 0 && ours && existed && !before.empty()) {
        EXPECT_EQ(ReadBytes(file), before);
    }
    if (c.status != 0 && ours && !entriesBefore.empty()) {
        EXPECT_EQ(entries(), entriesBefore);
    }
}

const std::vector<std::string> kSet{"FILE", "set", "s", "k", "w"};

INSTANTIATE_TEST_SUITE_P(
    Failures, CheckTruth,
    ::testing::Values(
        TruthCase{"MissingFolder",
                  [](CheckTruth& t, std::string&) { return t.Dir().File("no/such.ini"); }, false,
                  kSet, 3, "cannot write: No such file or directory"},
        TruthCase{"NewFileInAReadOnlyFolder",
                  [](CheckTruth& t, std::string&) { return t.ReadOnlyFolder() + "/new.ini"; },
                  ::geteuid() == 0, kSet, 3, "cannot write: Permission denied"},
        TruthCase{"WritableFileInAReadOnlyFolderIsWrittenInPlace",
                  [](CheckTruth& t, std::string&) {
                      return t.ReadOnlyFolder("settings.ini") + "/settings.ini";
                  },
                  ::geteuid() == 0, kSet, 0, ""},
        TruthCase{"FileWithoutTheRightToWriteIt",
                  [](CheckTruth& t, std::string&) { return t.Settings(0644); }, true, kSet, 3,
                  "cannot write: Permission denied"},
        TruthCase{"FileWithoutTheRightToWriteItAndNothingToChange",
                  [](CheckTruth& t, std::string&) { return t.Settings(0644); },
                  true,
                  {"FILE", "set", "s", "k", "v"},
                  0,
                  "",
                  false},
        TruthCase{"ImmutableFile",
                  [](CheckTruth& t, std::string& skip) -> std::string {
                      if (::geteuid() != 0) {
                          skip = "only root can make a file immutable";
                          return "";
                      }
                      t.Settings(0644);
                      t.unwritable_ = std::make_unique<Unwritable>(t.File());
                      skip = t.unwritable_->SkipReason();
                      return skip.empty() ? t.File() : "";
                  },
                  false, kSet, 3, "cannot write: Operation not permitted"},
        TruthCase{"KernelFile",
                  [](CheckTruth&, std::string&) { return std::string("/proc/self/status"); }, false,
                  kSet, 3,
                  "not a settings file: a file of the kernel's own file system (proc, sysfs or "
                  "the like)"},
        TruthCase{"SharedLockOfAnotherProcess",
                  [](CheckTruth& t, std::string&) {
                      t.Settings(0644);
                      t.Hold(LOCK_SH);
                      return t.File();
                  },
                  false,
                  {"--wait", "0", "FILE", "set", "s", "k", "w"},
                  3,
                  "locked by another process"},
        TruthCase{"ExclusiveLockOfAnotherProcess",
                  [](CheckTruth& t, std::string&) {
                      t.Settings(0644);
                      t.Hold(LOCK_EX);
                      return t.File();
                  },
                  false,
                  {"--wait", "0", "FILE", "delete", "s", "k"},
                  3,
                  "locked by another process"}),
    [](const ::testing::TestParamInfo<TruthCase>& info) { return info.param.name; });

}  // namespace
}  // namespace halvet::test
