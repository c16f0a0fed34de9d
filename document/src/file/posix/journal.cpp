// The rollback journal of a write in place, ".halvet-journal-DEV-INO" beside the file: named by the
// file's identity, so that every name of a hard-linked file in that folder finds it. It holds a
// header (the file's device, number and birth time, its old and new size, where the old bytes
// start), the old bytes from there on, and a checksum over both: a journal that a kill cut short
// fails the check and is dropped, since the file was not touched before the journal was on disk.

#include "file/posix/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "file/posix/descriptor.hpp"
#include "file/posix/platform.hpp"

namespace halvet::detail {

namespace {

constexpr std::string_view kJournalMark = ".halvet-journal-";
constexpr std::uint64_t kHeaderMagic = 0x314a54564c414855ULL;   // "HUALVTJ1", any fixed word
constexpr std::uint64_t kTrailerMagic = 0x444e454a54564c48ULL;  // "HLVTJEND"

enum Field : std::size_t {
    kMagic,
    kDevice,
    kNumber,
    kBornSeconds,
    kBornNanoseconds,
    kBornKnown,
    kOldSize,
    kNewSize,
    kStart,
    kFields
};
using Header = std::array<std::uint64_t, kFields>;
constexpr std::size_t kHeaderSize = sizeof(Header);
constexpr std::size_t kTrailerSize = 2 * sizeof(std::uint64_t);

// The writes in place of this process that are on their way. A forked child has none of its
// own: the parent's go on in the parent.
std::mutex& WritingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<FileIdentity>& Writing() {
    static std::vector<FileIdentity> writing;
    return writing;
}

void LockWritingBeforeFork() { WritingMutex().lock(); }

void UnlockWritingInParent() { WritingMutex().unlock(); }

void ForgetWritingInChild() {
    Writing().clear();
    WritingMutex().unlock();
}

void ListWriting(const FileIdentity& id) {
    static const bool watchingForks =
        (WhenForked(LockWritingBeforeFork, UnlockWritingInParent, ForgetWritingInChild), true);
    (void)watchingForks;
    const std::lock_guard guard(WritingMutex());
    Writing().push_back(id);
}

bool WritingHere(const FileIdentity& id) {
    const std::lock_guard guard(WritingMutex());
    return std::find(Writing().begin(), Writing().end(), id) != Writing().end();
}

std::string JournalName(const struct stat& info) {
    constexpr std::string_view kHex = "0123456789abcdef";
    const auto hex = [&](std::uint64_t value) {
        std::string digits;
        do {
            digits.insert(digits.begin(), kHex[value & 15U]);
            value >>= 4U;
        } while (value != 0);
        return digits;
    };
    return std::string(kJournalMark)
        .append(hex(static_cast<std::uint64_t>(info.st_dev)))
        .append("-")
        .append(hex(static_cast<std::uint64_t>(info.st_ino)));
}

// Tells a journal cut short from a whole one, a word at a time; no defence against a forger,
// which the journal's owner and mode keep out.
class Checksum {
public:
    void Add(std::string_view bytes) {
        std::size_t at = 0;
        for (; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, sizeof(word));
            Mix(word);
        }
        if (at < bytes.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, bytes.size() - at);
            Mix(word ^ (std::uint64_t{1} << 63U));
        }
        length_ += bytes.size();
    }
    [[nodiscard]] std::uint64_t Value() const {
        std::uint64_t h = hash_ ^ length_;
        h ^= h >> 33U;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33U;
        return h;
    }

private:
    void Mix(std::uint64_t word) {
        hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ULL;
        hash_ ^= hash_ >> 29U;
    }

    std::uint64_t hash_ = 0x6a09e667f3bcc909ULL;
    std::uint64_t length_ = 0;
};

struct Birth {
    bool known = false;
    std::uint64_t seconds = 0;
    std::uint64_t nanoseconds = 0;
};

// The file's birth time, where the file system keeps one: with the number it tells a file from a
// later one that got the same number.
Birth BirthOf(int fd) {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_BTIME) == 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(info.stx_btime.tv_sec), info.stx_btime.tv_nsec};
}

bool WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            if (put == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Reads size bytes at offset; false with errno set when the file ends before or reading fails.
bool ReadAllAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Syncs the folder, or where it cannot be opened to sync, the file system of file.
bool SyncFolder(int syncFolder, int file) {
    if (syncFolder >= 0) {
        return RetryOnInterrupt(::fsync, syncFolder) == 0 || errno == EINVAL;
    }
    return ::syncfs(file) == 0;
}

enum class Found {
    kNone,       // no journal
    kForeign,    // one that is not to be trusted: left alone
    kCutShort,   // written only in part: the file was not touched yet
    kOtherFile,  // of an earlier file that had the same number, or of another state of this one
    kWhole,
    kFailed,  // errno set
};

// Reads the journal of the file open at file (info its state) from folder, where name (the
// journal's name, or a path to it with no link on the way) finds it.
Found ReadJournal(int folder, const std::string& name, int file, const struct stat& info,
                  OldContent& old) {
    // A pipe planted under the name must not make the open wait.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const FileDescriptor journal(name.find('/') == std::string::npos
                                     ? ::openat(folder, name.c_str(), kFlags)
                                     : OpenWithNoLink(folder, name.c_str(), kFlags));
    if (journal.Get() < 0) {
        if (errno == ENOENT) {
            return Found::kNone;
        }
        if (errno == ELOOP || errno == ENXIO) {
            return Found::kForeign;
        }
        // One that this process may not read is trusted only if it could be the file's own.
        struct stat named {};
        const int error = errno;
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_uid != 0 && named.st_uid != info.st_uid) {
            return Found::kForeign;
        }
        errno = error;
        return Found::kFailed;
    }
    struct stat own {};
    if (::fstat(journal.Get(), &own) != 0) {
        return Found::kFailed;
    }
    // Only a journal that its owner alone may write, and an owner that may write the file anyway,
    // may decide what the file holds: another user may have planted one in a shared folder.
    const bool trusted =
        S_ISREG(own.st_mode) && own.st_nlink == 1 && (own.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
        (own.st_uid == 0 || own.st_uid == info.st_uid || own.st_uid == ::geteuid());
    if (!trusted) {
        return Found::kForeign;
    }
    Header header{};
    const auto journalSize = static_cast<std::uint64_t>(own.st_size);
    if (journalSize < kHeaderSize + kTrailerSize ||
        !ReadAllAt(journal.Get(), reinterpret_cast<char*>(header.data()), kHeaderSize, 0)) {
        return Found::kCutShort;
    }
    const std::uint64_t oldSize = header[kOldSize];
    const std::uint64_t start = header[kStart];
    if (header[kMagic] != kHeaderMagic || start > oldSize ||
        journalSize != kHeaderSize + (oldSize - start) + kTrailerSize) {
        return Found::kCutShort;
    }
    old.start = start;
    old.size = oldSize;
    old.tail.resize(static_cast<std::size_t>(oldSize - start));
    std::array<std::uint64_t, 2> trailer{};
    if (!ReadAllAt(journal.Get(), old.tail.data(), old.tail.size(), kHeaderSize) ||
        !ReadAllAt(journal.Get(), reinterpret_cast<char*>(trailer.data()), kTrailerSize,
                   kHeaderSize + old.tail.size())) {
        return Found::kCutShort;
    }
    Checksum sum;
    sum.Add({reinterpret_cast<const char*>(header.data()), kHeaderSize});
    sum.Add(old.tail);
    if (trailer[0] != sum.Value() || trailer[1] != kTrailerMagic) {
        return Found::kCutShort;
    }
    // While it was written in place the file was as long as the old or the new content, or in
    // between; any other length, or another birth, is another file or a later change.
    const Birth born = BirthOf(file);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t newSize = header[kNewSize];
    if (header[kDevice] != static_cast<std::uint64_t>(info.st_dev) ||
        header[kNumber] != static_cast<std::uint64_t>(info.st_ino) ||
        (header[kBornKnown] != 0 && (!born.known || born.seconds != header[kBornSeconds] ||
                                     born.nanoseconds != header[kBornNanoseconds])) ||
        size < std::min(oldSize, newSize) || size > std::max(oldSize, newSize)) {
        return Found::kOtherFile;
    }
    return Found::kWhole;
}

}  // namespace

InPlaceJournal::~InPlaceJournal() {
    if (syncFile_ >= 0) {
        ::close(syncFile_);
    }
    Forget();
}

void InPlaceJournal::Forget() {
    if (!listed_) {
        return;
    }
    const std::lock_guard guard(WritingMutex());
    auto& writing = Writing();
    const auto found = std::find(writing.begin(), writing.end(), id_);
    if (found != writing.end()) {
        writing.erase(found);
    }
    listed_ = false;
}

InPlaceJournal::Made InPlaceJournal::Write(int folder, int syncFolder, int fd,
                                           const struct stat& info, std::string_view old,
                                           std::uint64_t start, std::uint64_t newSize) {
    folder_ = folder;
    syncFolder_ = syncFolder;
    name_ = JournalName(info);
    id_ = IdentityOf(info);
    // Listed before it exists: another thread's Read must not drop it as cut short.
    ListWriting(id_);
    listed_ = true;
    const FileDescriptor journal(::openat(
        folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (journal.Get() < 0) {
        const int error = errno;
        name_.clear();
        Forget();
        errno = error;
        return error == EACCES || error == EPERM || error == EROFS ? Made::kRefused : Made::kFailed;
    }
    const auto fail = [&] {
        const int error = errno;
        ::unlinkat(folder, name_.c_str(), 0);
        name_.clear();
        Forget();
        errno = error;
        return Made::kFailed;
    };
    // Whoever may read the file may read its old bytes, but no one else.
    struct stat own {};
    if (::fstat(journal.Get(), &own) != 0) {
        return fail();
    }
    mode_t mode = S_IRUSR | S_IWUSR | (info.st_mode & S_IROTH);
    if (own.st_gid == info.st_gid) {
        mode |= info.st_mode & S_IRGRP;
    }
    if (::fchmod(journal.Get(), mode) != 0) {
        return fail();
    }
    const Birth born = BirthOf(fd);
    Header header{};
    header[kMagic] = kHeaderMagic;
    header[kDevice] = static_cast<std::uint64_t>(info.st_dev);
    header[kNumber] = static_cast<std::uint64_t>(info.st_ino);
    header[kBornKnown] = born.known ? 1 : 0;
    header[kBornSeconds] = born.seconds;
    header[kBornNanoseconds] = born.nanoseconds;
    header[kOldSize] = old.size();
    header[kNewSize] = newSize;
    header[kStart] = start;
    const std::string_view tail = old.substr(static_cast<std::size_t>(start));
    const std::string_view headerBytes(reinterpret_cast<const char*>(header.data()), kHeaderSize);
    Checksum sum;
    sum.Add(headerBytes);
    sum.Add(tail);
    const std::array<std::uint64_t, 2> trailer{sum.Value(), kTrailerMagic};
    const std::uint64_t total = kHeaderSize + tail.size() + kTrailerSize;
    // The space first, so that a full disk shows before anything is written.
    int reserved = 0;
    do {
        reserved = ::fallocate(journal.Get(), 0, 0, static_cast<off_t>(total));
    } while (reserved != 0 && errno == EINTR);
    if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
        return fail();
    }
    if (!WriteAllAt(journal.Get(), headerBytes, 0) ||
        !WriteAllAt(journal.Get(), tail, kHeaderSize) ||
        !WriteAllAt(journal.Get(), {reinterpret_cast<const char*>(trailer.data()), kTrailerSize},
                    kHeaderSize + tail.size()) ||
        RetryOnInterrupt(::fsync, journal.Get()) != 0) {
        return fail();
    }
    if (syncFolder < 0) {
        syncFile_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    if (!SyncFolder(syncFolder_, syncFolder_ >= 0 ? -1 : syncFile_)) {
        return fail();
    }
    return Made::kMade;
}

bool InPlaceJournal::Remove() {
    if (name_.empty()) {
        return true;
    }
    if (::unlinkat(folder_, name_.c_str(), 0) != 0) {
        return false;
    }
    name_.clear();
    const bool synced = SyncFolder(syncFolder_, syncFile_);
    const int error = errno;
    Forget();
    errno = error;
    return synced;
}

JournalLook LookForJournal(int folder, int file, const struct stat& info, OldContent& old) {
    return LookForJournalAt(folder, {}, file, info, old);
}

JournalLook LookForJournalAt(int folder, std::string_view prefix, int file, const struct stat& info,
                             OldContent& old) {
    if (WritingHere(IdentityOf(info))) {
        return JournalLook::kNone;
    }
    switch (ReadJournal(folder, std::string(prefix).append(JournalName(info)), file, info, old)) {
        case Found::kWhole:
            return JournalLook::kFound;
        case Found::kFailed:
            return JournalLook::kFailed;
        case Found::kCutShort:
        case Found::kOtherFile:
            return JournalLook::kStale;
        case Found::kNone:
        case Found::kForeign:
            break;
    }
    return JournalLook::kNone;
}

JournalLook RollBackInPlaceWrite(int folder, const std::string& name, const struct stat& info) {
    if (WritingHere(IdentityOf(info))) {
        return JournalLook::kNone;
    }
    const std::string journalName = JournalName(info);
    struct stat there {};
    if (::fstatat(folder, journalName.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? JournalLook::kNone : JournalLook::kFailed;
    }
    // Opened afresh to write; the path must still name the locked file.
    const FileDescriptor file(
        ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (file.Get() < 0 || ::fstat(file.Get(), &now) != 0) {
        return JournalLook::kFailed;
    }
    if (IdentityOf(now) != IdentityOf(info)) {
        errno = ESTALE;
        return JournalLook::kFailed;
    }
    OldContent old;
    const FileDescriptor listable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    switch (ReadJournal(folder, journalName, file.Get(), now, old)) {
        case Found::kNone:
        case Found::kForeign:
            return JournalLook::kNone;
        case Found::kFailed:
            return JournalLook::kFailed;
        case Found::kCutShort:
        case Found::kOtherFile:
            // Nothing of it is to be put back; gone, it no longer stands in a save's way.
            ::unlinkat(folder, journalName.c_str(), 0);
            return JournalLook::kNone;
        case Found::kWhole:
            break;
    }
    if (!WriteAllAt(file.Get(), old.tail, old.start) ||
        ::ftruncate(file.Get(), static_cast<off_t>(old.size)) != 0 ||
        RetryOnInterrupt(::fsync, file.Get()) != 0) {
        return JournalLook::kFailed;
    }
    if (::unlinkat(folder, journalName.c_str(), 0) != 0 ||
        !SyncFolder(listable.Get(), file.Get())) {
        return JournalLook::kFailed;
    }
    return JournalLook::kFound;
}

bool RollBackAtPath(const std::string& path, std::chrono::milliseconds wait) {
    FileLocation where;
    struct stat there {};
    if (LocateFile(path, where) != PathOutcome::kFound || !S_ISREG(where.info.st_mode) ||
        ::fstatat(where.folder.Get(), JournalName(where.info).c_str(), &there,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    // A lock of this process's own on the file serves if it is exclusive; a shared one refuses.
    LockedFile locked;
    static constexpr std::array kOpenFlags{O_RDWR | O_NONBLOCK, O_RDONLY | O_NONBLOCK};
    return OpenLocked(path, kOpenFlags, LockKind::kExclusive, HeldLocks::kCover, wait, locked) ==
               LockOutcome::kLocked &&
           locked.file.Get() >= 0 &&
           RollBackInPlaceWrite(locked.where.folder.Get(), locked.where.name, locked.info) ==
               JournalLook::kFound;
}

}  // namespace halvet::detail
