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

// In a sticky folder that anyone may write, a hard link to anyone's file can stand under any name:
// a save writes in place only into a file of its user's or of the folder owner's, whatever
// fs.protected_hardlinks says. The owner here made the link itself, which the kernel allows always.
TEST_F(SaveSwapped, InASharedStickyFolderOnlyTheUsersOwnFileIsWrittenInPlace) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give files to two other users";
    }
    const uid_t owner = UnusedUid();
    const uid_t saver = owner + 1;
    const std::string folder = dir_.File("shared");
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string file = folder + "/settings.ini";
    WriteBytes(file, kOld);
    ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    EXPECT_EQ(RunAs(owner,
                    [&]() -> std::string {
                        return ::link(file.c_str(), (folder + "/twin.ini").c_str()) == 0
                                   ? ""
                                   : "the owner cannot link its own file";
                    }),
              "");

    EXPECT_EQ(RunAs(saver,
                    [&]() -> std::string {
                        Halvet doc;
                        doc.Path(file);
                        if (!doc.Read() || !doc.SetValue("new", "k", "2")) {
                            return "cannot read and edit";
                        }
                        errno = 0;
                        if (doc.Save()) {
                            return "another user's file was written in place";
                        }
                        return errno == EACCES ? "" : std::string("errno ") + std::strerror(errno);
                    }),
              "");
    EXPECT_EQ(ReadBytes(file), kOld);

    EXPECT_EQ(RunAs(owner,
                    [&]() -> std::string {
                        Halvet doc;
                        doc.Path(file);
                        return doc.Read() && doc.SetValue("new", "k", "2") && doc.Save()
                                   ? ""
                                   : "the owner cannot save its own file";
                    }),
              "");
    EXPECT_EQ(ReadBytes(file), kNew);
    EXPECT_EQ(ReadBytes(folder + "/twin.ini"), kNew);
}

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
// edits it: root's save never writes the other user's document into the private file.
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
    errno = 0;
    EXPECT_FALSE(doc.Save());
    EXPECT_EQ(errno, ESTALE) << std::strerror(errno);
    EXPECT_EQ(ReadBytes(secret), kSecret);
    EXPECT_EQ(StatOf(secret).st_mode & 07777U, 0600U);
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
