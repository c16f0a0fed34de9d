// Files swapped under a save by another process: a hard link to another file renamed over the one
// that was read, a pipe exchanged with the file. A save writes in place only into the file it read
// and locked, in a shared sticky folder only into a file of its user's or the folder owner's, and
// no read or save ever waits on a pipe.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "document_fixture.hpp"
#include "pipe_swap.hpp"
#include "save_support.hpp"

namespace halvet::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kOld = "; kept\r\n[old]\r\nk=1\r\n";
constexpr std::string_view kNew = "; kept\r\n[old]\r\nk=1\r\n\r\n[new]\r\nk=2\r\n";

// Runs work over and over for a while in a child that an alarm ends when one call hangs.
std::string RepeatForAWhile(const std::function<std::string()>& once) {
    return RunInChild([&]() -> std::string {
        ::alarm(20);
        const auto end = Clock::now() + std::chrono::milliseconds(1000);
        int runs = 0;
        while (Clock::now() < end || runs < 20) {
            if (std::string problem = once(); !problem.empty()) {
                return problem;
            }
            ++runs;
        }
        return "";
    });
}

class SaveSwapped : public DocumentTest {};

// Another file with a second hard link, renamed over the path after the read: writing in place
// would put this document into that file. Also under a lock held from before the read.
TEST_F(SaveSwapped, HardLinkedFileRenamedOverThePathIsNotWrittenInPlace) {
    for (const bool locked : {false, true}) {
        WriteBytes(path_, kOld);
        ASSERT_EQ(::link(path_.c_str(), dir_.File("twin.ini").c_str()), 0);
        const std::string other = dir_.File("other.ini");
        WriteBytes(other, "[other]\r\nx=1\r\n");
        ASSERT_EQ(::link(other.c_str(), dir_.File("other-twin.ini").c_str()), 0);
        HalvetLock lock;
        if (locked) {
            ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Exclusive), HalvetLock::Status::Held);
        }
        Halvet doc;
        doc.Path(path_);
        ASSERT_TRUE(doc.Read());
        ASSERT_TRUE(doc.SetValue("new", "k", "2"));
        ASSERT_EQ(::rename(other.c_str(), path_.c_str()), 0);

        errno = 0;
        EXPECT_FALSE(doc.Save()) << (locked ? "under a lock" : "");
        EXPECT_EQ(errno, ESTALE) << std::strerror(errno);
        EXPECT_EQ(ReadBytes(dir_.File("other-twin.ini")), "[other]\r\nx=1\r\n");
        EXPECT_EQ(ReadBytes(dir_.File("twin.ini")), kOld);
        lock.Unlock();

        // Read again, the file it names now is saved to as usual.
        ASSERT_TRUE(doc.Read());
        ASSERT_TRUE(doc.SetValue("new", "k", "2"));
        EXPECT_TRUE(doc.Save());
        EXPECT_EQ(ReadBytes(dir_.File("other-twin.ini")), "[other]\r\nx=1\r\n\r\n[new]\r\nk=2\r\n");
        for (const char* name : {"settings.ini", "twin.ini", "other-twin.ini"}) {
            fs::remove(dir_.File(name));
        }
    }
}

// In a sticky folder that anyone may write, a hard link to anyone's file can stand under any name,
// and who made it cannot be told: a file with further links there is never written in place,
// whoever saves it. The name is replaced, the other link keeping its file as it was, or, where the
// saver may not replace it, the save is refused. The dry run says first what the save then does.
struct StickyLinkCase {
    std::string name;
    bool rootSaves;       // else a child as saver
    bool fileOfTheSaver;  // else of a third user's, which anyone may write
    bool folderOfTheSaver;
    bool replaced;                       // else refused with UnsafeLink
    bool folderOfTheFilesOwner = false;  // the third user's folder, when not the saver's
};

void PrintTo(const StickyLinkCase& c, std::ostream* os) { *os << c.name; }

class SaveHardLinkedInStickyFolder : public DocumentTest,
                                     public ::testing::WithParamInterface<StickyLinkCase> {};

TEST_P(SaveHardLinkedInStickyFolder, IsNeverWrittenInPlace) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the files and the folder to other users";
    }
    const StickyLinkCase& c = GetParam();
    const uid_t saver = c.rootSaves ? 0 : UnusedUid();
    const uid_t third = UnusedUid() + 1;
    const uid_t fileOwner = c.fileOfTheSaver ? saver : third;
    const std::string folder = dir_.File("shared");
    const std::string other = dir_.File("private");
    fs::create_directories(folder);
    fs::create_directories(other);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const uid_t folderOwner =
        c.folderOfTheSaver ? saver : (c.folderOfTheFilesOwner ? third : third + 1);
    ASSERT_EQ(::chown(folder.c_str(), folderOwner, 0), 0);
    const std::string file = folder + "/settings.ini";
    const std::string link = other + "/settings.ini";
    WriteBytes(link, kOld);
    ASSERT_EQ(::chown(link.c_str(), fileOwner, fileOwner), 0);
    ASSERT_EQ(::chmod(link.c_str(), 0666), 0);
    ASSERT_EQ(::link(link.c_str(), file.c_str()), 0);

    const std::string verdict = RunInChild([&]() -> std::string {
        if (saver != 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(saver) != 0 || ::setuid(saver) != 0)) {
            return "cannot become the saver";
        }
        Halvet doc;
        doc.Path(file);
        if (!doc.Read() || !doc.SetValue("new", "k", "2")) {
            return "cannot read and edit";
        }
        errno = 0;
        const bool checked = doc.CheckSave();
        const int checkedErrno = errno;
        const Halvet::Reason checkedReason = doc.LastError().reason;
        errno = 0;
        const bool saved = doc.Save();
        if (checked != saved ||
            (!saved && (checkedErrno != errno || checkedReason != doc.LastError().reason))) {
            return std::string("the dry run said ") + (checked ? "it saves" : "it fails") +
                   " (errno " + std::strerror(checkedErrno) + "), the save " +
                   (saved ? "saved" : "failed") + " (errno " + std::strerror(errno) + ")";
        }
        if (saved != c.replaced) {
            return saved ? "saved" : "refused: errno " + std::string(std::strerror(errno));
        }
        if (!saved && (errno != EACCES || doc.LastError().reason != Halvet::Reason::UnsafeLink)) {
            return "refused for another reason: " + std::string(std::strerror(errno));
        }
        return "";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(ReadBytes(link), kOld) << "the other link's file was written";
    EXPECT_EQ(ReadBytes(file), c.replaced ? kNew : kOld);
    EXPECT_EQ(StatOf(link).st_nlink, c.replaced ? 1U : 2U);
    EXPECT_EQ(StatOf(file).st_uid, fileOwner);
    EXPECT_EQ(StatOf(file).st_mode & 07777U, 0666U);
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"settings.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Savers, SaveHardLinkedInStickyFolder,
    ::testing::Values(
        StickyLinkCase{"RootsOwnFile", true, true, false, true},
        StickyLinkCase{"RootAndAnotherUsersFile", true, false, false, true},
        StickyLinkCase{"TheFilesOwner", false, true, false, true},
        StickyLinkCase{"TheFoldersOwner", false, true, true, true},
        // Its new file could not go to the file's owner.
        StickyLinkCase{"TheFoldersOwnerAndAnotherUsersFile", false, false, true, false},
        StickyLinkCase{"AnotherUserWhoMayWriteTheFile", false, false, false, false},
        // The folder owner's file may be written in place, but not this one.
        StickyLinkCase{"AnotherUserAndTheFolderOwnersFile", false, false, false, false, true}),
    [](const ::testing::TestParamInfo<StickyLinkCase>& info) { return info.param.name; });

// Sets fs.protected_hardlinks for as long as it lives, and then puts the old value back.
class ProtectedHardlinks {
public:
    explicit ProtectedHardlinks(const std::string& value) {
        std::ifstream in(kSetting);
        if (!std::getline(in, old_) || ::geteuid() != 0) {
            return;
        }
        std::ofstream out(kSetting);
        set_ = static_cast<bool>(out << value << '\n' << std::flush);
    }
    ProtectedHardlinks(const ProtectedHardlinks&) = delete;
    ProtectedHardlinks& operator=(const ProtectedHardlinks&) = delete;
    ~ProtectedHardlinks() {
        if (set_) {
            std::ofstream out(kSetting);
            out << old_ << '\n';
        }
    }
    [[nodiscard]] bool Set() const { return set_; }

private:
    static constexpr const char* kSetting = "/proc/sys/fs/protected_hardlinks";
    std::string old_;
    bool set_ = false;
};

// With fs.protected_hardlinks at 0, another user may link root's own private file into a folder
// of its own, and rename that link over its settings file in a shared sticky folder while root
// edits it: root's save never writes the other user's document into the private file, and
// replaces the name instead.
TEST_F(SaveSwapped, RootNeverWritesAnotherUsersDocumentIntoAFileLinkedIn) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    const ProtectedHardlinks unprotected("0");
    if (!unprotected.Set()) {
        GTEST_SKIP() << "needs root and a writable /proc/sys/fs/protected_hardlinks, to let "
                        "another user link root's file";
    }
    const std::string secret = dir_.File("secret.ini");
    constexpr std::string_view kSecret = "[root]\r\npassword=hidden\r\n";
    WriteBytes(secret, kSecret);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    const std::string shared = dir_.File("shared");
    const std::string own = dir_.File("own");
    fs::create_directories(shared);
    fs::create_directories(own);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    const std::string file = shared + "/app.ini";
    WriteBytes(file, "[nobody]\r\nmine=1\r\n");
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    const std::string planted = own + "/planted.ini";
    ASSERT_EQ(RunAs(kNobody,
                    [&]() -> std::string {
                        return ::link(secret.c_str(), planted.c_str()) == 0
                                   ? ""
                                   : std::string("cannot link: ") + std::strerror(errno);
                    }),
              "");

    Halvet doc;
    doc.Path(file);
    ASSERT_TRUE(doc.Read());
    ASSERT_TRUE(doc.SetValue("edit", "by", "root"));
    ASSERT_EQ(RunAs(kNobody,
                    [&]() -> std::string {
                        return ::rename(planted.c_str(), file.c_str()) == 0
                                   ? ""
                                   : std::string("cannot rename: ") + std::strerror(errno);
                    }),
              "");
    // The file now has two links in a shared sticky folder: the name is replaced, never written
    // through.
    EXPECT_TRUE(doc.Save()) << std::strerror(errno);
    EXPECT_EQ(ReadBytes(secret), kSecret);
    EXPECT_EQ(StatOf(secret).st_mode & 07777U, 0600U);
    EXPECT_EQ(StatOf(secret).st_nlink, 1U);
}

// A pipe exchanged with the file, over and over, by another user: reads and saves never wait on
// it, whether it stands there when they look or only once they open.
TEST_F(SaveSwapped, PipeSwappedWithTheFileNeverHoldsAReadOrASave) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    PipeBesideFile shared;
    ASSERT_NO_FATAL_FAILURE(shared.Make(dir_, kOld));
    const std::string& file = shared.file;
    const std::string& pipe = shared.pipe;
    NameSwapper swapper(file, pipe, shared.swapper);
    const std::string verdict = RepeatForAWhile([&]() -> std::string {
        Halvet doc;
        doc.Path(file);
        if (doc.Read() && doc.SetValue("new", "k", "2")) {
            (void)doc.Save();
        }
        return "";
    });
    EXPECT_TRUE(swapper.Stop()) << "the swapper stopped early";
    EXPECT_EQ(verdict, "");
    // A save may have renamed its file over the pipe just swapped in: then both are files.
    for (const std::string& name : {file, pipe}) {
        struct stat info {};
        ASSERT_EQ(::lstat(name.c_str(), &info), 0);
        if (S_ISREG(info.st_mode)) {
            const std::string text = ReadBytes(name);
            EXPECT_TRUE(text == kOld || text == kNew) << name << ": " << text;
        }
    }
}

}  // namespace
}  // namespace halvet::test
