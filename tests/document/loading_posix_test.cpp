// Read of what only POSIX systems have: named pipes and sockets in the file system, /proc, and the
// large file read in parts while another process changes it or a read fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "document_fixture.hpp"
#include "file/io.hpp"
#include "parts.hpp"
#include "read_parts.hpp"
#include "run_in_child.hpp"
#include "save_support.hpp"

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
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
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

constexpr std::size_t kPart = 4096;

// A read that fails in a part read on a thread of its own fails Read with that read's error, and
// the model stays as it was.
TEST_F(DocumentTest, AReadFailedInOnePartFailsTheReadWithItsError) {
    if (detail::UsableProcessors() < 2) {
        GTEST_SKIP() << "one processor: the file is read in one part";
    }
    Load("[s]\r\nk=v\r\n");
    const SmallParts parts(kPart);
    constexpr std::size_t kSize = 64 * kPart;
    WriteBytes(path_, PlacedBytes(kSize));
    const std::string verdict = RunInChild([&]() -> std::string {
        // The reads of the second half of the file; pread's fourth argument is the offset.
        if (!FailSystemCall(SYS_pread64, EIO, 3, kSize / 2, kSize)) {
            return "skip: cannot filter system calls here";
        }
        if (doc_.Read()) {
            return "Read returned true";
        }
        if (doc_.LastError().system != EIO) {
            return "the error is not EIO but " + std::to_string(doc_.LastError().system);
        }
        return doc_.GetValue("s", "k") == "v" ? "" : "the model changed";
    });
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict.substr(6);
    }
    EXPECT_EQ(verdict, "");
}

// Where each descriptor of this process that is open on the file stands.
std::map<int, std::string> OffsetsOfDescriptorsOn(const std::string& path) {
    std::map<int, std::string> offsets;
    const std::filesystem::path file = std::filesystem::canonical(path);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        if (std::filesystem::read_symlink(entry.path(), error) != file) {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string position;
        std::getline(info, position);  // "pos:\t<offset>"
        offsets[std::stoi(entry.path().filename().string())] = position;
    }
    return offsets;
}

// Under a lock of this process's, the parts are read through a copy of the lock's descriptor,
// which shares its offset, moved here off the start: a read in parts reads the file whole from its
// start, again and again, and leaves that offset where it was.
TEST_F(DocumentTest, AReadInPartsUnderALockLeavesTheLocksOffset) {
    const SmallParts parts(kPart);
    std::string text;
    int sections = 0;
    for (; text.size() < 40 * kPart; ++sections) {
        text += "[section " + std::to_string(sections) + "]\r\nkey=value " +
                std::to_string(sections) + "\r\n";
    }
    WriteBytes(path_, text);
    HalvetLock lock;
    ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Exclusive), HalvetLock::Status::Held);
    for (const auto& [fd, position] : OffsetsOfDescriptorsOn(path_)) {
        ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000) << position;
    }
    const std::map<int, std::string> before = OffsetsOfDescriptorsOn(path_);
    ASSERT_FALSE(before.empty());
    for (int read = 0; read < 2; ++read) {
        Halvet doc;
        doc.Path(path_);
        ASSERT_TRUE(doc.Read()) << read;
        ASSERT_EQ(doc.SectCount(), sections) << read;
        for (const int s : {0, sections / 2, sections - 1}) {
            const std::string name = "section " + std::to_string(s);
            EXPECT_EQ(doc.GetSect(s), name) << read;
            EXPECT_EQ(doc.GetValue(name, "key"), "value " + std::to_string(s)) << read;
        }
    }
    EXPECT_EQ(OffsetsOfDescriptorsOn(path_), before);
}

// The file at fd, which another writer cuts short and writes its end back to between the reads of
// a read in parts: each read at an offset sees the file as the plan has it for that offset, cut or
// whole. The reads take turns, so that no cut lands inside one, as no writer that locks the file
// cuts it during a read.
class CutBetweenReads final : public detail::FileSource, public detail::OffsetReader {
public:
    CutBetweenReads(int fd, std::string_view whole)
        : fd_(fd), whole_(whole), length_(whole.size()) {}

    // Reads that start in [from, to) find the file cut to cut bytes; all others find it whole.
    void Plan(std::uint64_t from, std::uint64_t to, std::uint64_t cut) {
        const std::lock_guard lock(mutex_);
        from_ = from;
        to_ = to;
        cut_ = cut;
        starts_.clear();
    }

    // Where each read since the plan started, the lowest first.
    std::vector<std::uint64_t> Starts() const {
        const std::lock_guard lock(mutex_);
        std::vector<std::uint64_t> starts = starts_;
        std::sort(starts.begin(), starts.end());
        return starts;
    }

    bool CurrentSize(std::uint64_t& size) override {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            return false;
        }
        size = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    std::ptrdiff_t ReadSome(char* data, std::size_t size) override {
        const std::ptrdiff_t got = ReadAt(data, size, offset_);
        offset_ += got > 0 ? static_cast<std::uint64_t>(got) : 0;
        return got;
    }

    const OffsetReader* AtOffsets() const override { return this; }

    std::ptrdiff_t ReadAt(char* data, std::size_t size, std::uint64_t offset) const override {
        const std::lock_guard lock(mutex_);
        starts_.push_back(offset);
        const std::uint64_t length = offset >= from_ && offset < to_ ? cut_ : whole_.size();
        if (length < length_ && ::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
            return -1;
        }
        if (length > length_) {
            const std::string_view end = whole_.substr(length_, length - length_);
            if (::pwrite(fd_, end.data(), end.size(), static_cast<off_t>(length_)) !=
                static_cast<ssize_t>(end.size())) {
                return -1;
            }
        }
        length_ = length;
        return ::pread(fd_, data, size, static_cast<off_t>(offset));
    }

private:
    int fd_;
    std::string_view whole_;
    std::uint64_t offset_ = 0;
    mutable std::mutex mutex_;
    std::uint64_t from_ = 0;
    std::uint64_t to_ = 0;
    std::uint64_t cut_ = 0;
    mutable std::uint64_t length_ = 0;
    mutable std::vector<std::uint64_t> starts_;
};

// A file cut short while one part of a read in parts reads it, and whole again when the parts
// after it read theirs, is read as far as that part reached: its bytes from the start, never a
// gap where a part found the end and the next one found more. The cut lands inside the part or
// before it starts; each part in turn.
TEST_F(DocumentTest, AFileCutAndGrownBackMeanwhileIsReadAsFarAsItReached) {
    if (detail::UsableProcessors() < 2) {
        GTEST_SKIP() << "one processor: the file is read in one part";
    }
    const SmallParts small(kPart);
    constexpr std::size_t kSize = 64 * kPart + 77;
    const std::string whole = PlacedBytes(kSize);
    WriteBytes(path_, whole);
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CutBetweenReads file(fd, whole);
    const auto read = [&](std::uint64_t from, std::uint64_t to, std::uint64_t cut) {
        file.Plan(from, to, cut);
        detail::FileBytes bytes;
        Halvet::Error failure;
        EXPECT_TRUE(detail::ReadOpenFile(file, true, kSize, bytes, failure)) << failure.system;
        return bytes;
    };
    // The parts start where the reads of the whole file start.
    const detail::FileBytes first = read(0, 0, 0);
    EXPECT_EQ(Difference(first, whole), "");
    std::vector<std::uint64_t> starts = file.Starts();
    std::erase_if(starts, [&](std::uint64_t start) { return start >= kSize; });
    ASSERT_GE(starts.size(), 2U);
    ASSERT_EQ(starts.front(), 0U);
    starts.push_back(kSize);
    for (std::size_t part = 0; part + 1 < starts.size(); ++part) {
        const std::uint64_t from = starts[part];
        const std::uint64_t to = starts[part + 1];
        const std::uint64_t inside = from + (to - from) / 2 + 77;
        EXPECT_EQ(Difference(read(from, to, inside), std::string_view(whole).substr(0, inside)), "")
            << "cut inside part " << part;
        if (part > 0) {
            EXPECT_EQ(
                Difference(read(from, to, from - 100), std::string_view(whole).substr(0, from)), "")
                << "cut before part " << part;
        }
    }
    ::close(fd);
}

}  // namespace
}  // namespace halvet::test
