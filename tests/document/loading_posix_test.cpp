// Read of what only POSIX systems have: named pipes and sockets in the file system, and /proc.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "document_fixture.hpp"
#include "run_in_child.hpp"

namespace halvet::test {
namespace {

// A pipe, a device or a socket holds no settings, and reading one may wait for ever (a pipe without
// a writer) or without end (/dev/zero): Read refuses each at once, the model as it was.
TEST_F(DocumentTest, ReadRefusesAPipeADeviceAndASocketAtOnce) {
    Load("[s]\r\nk=v\r\n");
    const std::string pipe = dir_.File("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string socketPath = dir_.File("socket.ini");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    for (const std::string& path : {pipe, std::string("/dev/zero"), socketPath}) {
        doc_.Path(path);
        errno = 0;
        EXPECT_FALSE(doc_.Read()) << path;
        EXPECT_EQ(errno, ENXIO) << path << ": " << std::strerror(errno);
        EXPECT_EQ(doc_.GetValue("s", "k"), "v");
    }
    // A writer waiting at the pipe changes nothing.
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "[p]\n", 4), 4);
    doc_.Path(pipe);
    EXPECT_FALSE(doc_.Read());
    EXPECT_EQ(doc_.SectCount(), 1);
    ::close(writer);
    ::close(listener);
}

// Files of /proc say they are 0 bytes long; they are read to their end all the same.
TEST_F(DocumentTest, AFileThatReportsNoSizeIsReadWhole) {
    doc_.Path("/proc/self/status");
    ASSERT_TRUE(doc_.Read());
    doc_.Path(path_);
    ASSERT_TRUE(doc_.Save());
    const std::string saved = Saved();
    EXPECT_TRUE(saved.starts_with("Name:")) << saved;
    EXPECT_NE(saved.find("\nPid:"), std::string::npos) << saved;
}

// Under a lock of this process's, Read reads through the lock's descriptor and opens the file no
// second time: the file's rights taken away after the lock do not stop it, and do once the lock is
// gone. Run as another user, whom the mode keeps out (root's rights would override it).
TEST_F(DocumentTest, ReadUnderALockReadsThroughItsDescriptor) {
    WriteBytes(path_, "[s]\r\nk=v\r\n");
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path_.c_str(), kNobody, kNobody), 0);
    }
    const std::string verdict = RunAsAnotherUser([&](uid_t /*uid*/) -> std::string {
        HalvetLock lock;
        if (lock.Lock(path_, HalvetLock::Kind::Shared) != HalvetLock::Status::Held) {
            return "cannot lock";
        }
        if (::chmod(path_.c_str(), 0) != 0) {
            return "cannot take the rights away";
        }
        Halvet doc;
        doc.Path(path_);
        if (!doc.Read() || doc.GetValue("s", "k") != "v") {
            return "no read under the lock, reason " +
                   std::to_string(static_cast<int>(doc.LastError().reason));
        }
        lock.Unlock();
        if (doc.Read() || doc.LastError().reason != Halvet::Reason::Denied) {
            return "a read without the lock was not denied";
        }
        return {};
    });
    EXPECT_EQ(verdict, "");
}

}  // namespace
}  // namespace halvet::test
