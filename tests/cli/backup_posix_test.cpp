// --backup: before an edit changes FILE its old bytes are kept at FILE~ (or FILE plus the suffix
// given), a copy of its own that no later write of FILE reaches: after a replacement, after a
// write in place (a file of two hard links), over a link planted at FILE~, never when nothing
// changes or with --check; and where the copy cannot be made, FILE is not written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_in_child.hpp"
#include "tool_runner.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kOld = "; web\n[server]\nport = 8080\n";
constexpr std::string_view kNew = "; web\n[server]\nport = 8081\n";

struct stat StatOf(const std::string& path) {
    struct stat about {};
    EXPECT_EQ(::lstat(path.c_str(), &about), 0) << path;
    return about;
}

class Backup : public ToolTest {
protected:
    [[nodiscard]] std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    const std::string backup_ = file_ + "~";
};

TEST_F(Backup, KeepsTheOldFileBesideTheReplacedOne) {
    Write(kOld);
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    const ino_t before = StatOf(file_).st_ino;
    ExpectSuccess(Run({"--backup", "FILE", "set", "server", "port", "8081"}), "");
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(ReadBytes(backup_), kOld);
    EXPECT_EQ(StatOf(backup_).st_mode & 07777U, 0640U);
    EXPECT_NE(StatOf(backup_).st_ino, before) << "a copy, not the old file's inode";
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"settings.ini", "settings.ini~"}));

    // Another suffix; the next backup replaces the last.
    ExpectSuccess(Run({"--backup=.bak", "FILE", "set", "server", "port", "9"}), "");
    EXPECT_EQ(ReadBytes(file_ + ".bak"), kNew);
    ExpectSuccess(Run({"--backup", "FILE", "add", "server", "port", "10"}), "");
    EXPECT_EQ(ReadBytes(backup_), "; web\n[server]\nport = 9\n");
}

// A file of two names is written in place: a hard link would share its new bytes.
TEST_F(Backup, KeepsTheOldBytesOfAFileWrittenInPlace) {
    Write(kOld);
    const std::string other = dir_.File("other-name.ini");
    ASSERT_EQ(::link(file_.c_str(), other.c_str()), 0);
    ExpectSuccess(Run({"--backup", "FILE", "set", "server", "port", "8081"}), "");
    EXPECT_EQ(StatOf(file_).st_ino, StatOf(other).st_ino) << "written in place";
    EXPECT_EQ(ReadBytes(other), kNew);
    EXPECT_EQ(ReadBytes(backup_), kOld);
    EXPECT_EQ(StatOf(backup_).st_nlink, 1U);
}

TEST_F(Backup, ReplacesALinkPlantedAtTheBackupsName) {
    Write(kOld);
    const std::string victim = dir_.File("victim");
    WriteBytes(victim, "untouched");
    ASSERT_EQ(::symlink(victim.c_str(), backup_.c_str()), 0);
    ExpectSuccess(Run({"--backup", "FILE", "delete", "server", "port"}), "");
    EXPECT_EQ(ReadBytes(victim), "untouched");
    EXPECT_TRUE(S_ISREG(StatOf(backup_).st_mode));
    EXPECT_EQ(ReadBytes(backup_), kOld);
}

TEST_F(Backup, NoneWhenNothingChangesNorWithCheckNorForANewFile) {
    Write(kOld);
    ExpectSuccess(Run({"--backup", "FILE", "set", "server", "port", "8080"}), "");
    const ToolRun checked = Run({"--backup", "--check", "FILE", "set", "server", "port", "1"});
    EXPECT_EQ(checked.status, 4) << ::testing::PrintToString(checked);
    std::filesystem::remove(file_);
    ExpectSuccess(Run({"--backup", "FILE", "set", "server", "port", "1"}), "");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.ini"});
}

// The copy cannot be made: FILE stays as it was, and the message says why.
TEST_F(Backup, ThatFailsWritesNothing) {
    Write(kOld);
    ASSERT_TRUE(std::filesystem::create_directory(backup_));
    const ToolRun run = Run({"--backup", "FILE", "set", "server", "port", "8081"});
    ExpectFailure(run, 3);
    EXPECT_NE(run.err.find("cannot back up to " + backup_ + ": cannot name the copy"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_EQ(Saved(), kOld);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"settings.ini", "settings.ini~"}));
}

// A folder that refuses new files, whose writable file the save would write in place; as another
// user, since root's rights would override the folder's mode.
TEST_F(Backup, InAFolderThatRefusesNewFilesWritesNothing) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    Write(kOld);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file_.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
    const std::string verdict = RunAsAnotherUser([&](uid_t /*uid*/) -> std::string {
        const ToolRun run = RunTool({"--backup", file_, "set", "server", "port", "8081"});
        if (run.status != 3 ||
            run.err.find("cannot make a file in its folder: Permission denied") ==
                std::string::npos) {
            return "expected status 3 and the folder's refusal, got " +
                   ::testing::PrintToString(run);
        }
        // Without --backup the same edit is written in place.
        const ToolRun plain = RunTool(On(file_, {"set", "server", "offset", "1"}));
        return plain.status == 0 ? "" : "the plain edit failed: " + ::testing::PrintToString(plain);
    });
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(Saved(), std::string(kOld) + "offset = 1\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(Backup, TakesNoSuffixWithASlash) {
    Write(kOld);
    ExpectFailure(Run({"--backup=/x", "FILE", "set", "server", "port", "1"}), 2);
    ExpectFailure(Run({"--backup", "FILE", "get", "server", "port"}), 2);
    EXPECT_EQ(Saved(), kOld);
}

}  // namespace
}  // namespace halvet::test
