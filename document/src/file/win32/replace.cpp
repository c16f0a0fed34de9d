// Replacing a file on Win32 so that a failed or interrupted save never leaves it damaged: a new
// file in the target's folder, flushed, then put in the target's place by ReplaceFileW, under the
// file's exclusive lock; writing in place only where a replacement would do harm or cannot be made.

#include <windows.h>
// After <windows.h>, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "file/win32/platform.hpp"

namespace halvet::detail {

namespace {

// What Save needs to know of an existing file.
struct FileFacts {
    DWORD attributes = 0;
    DWORD links = 0;
    bool disk = false;  // not a device or a pipe
};

bool FactsOf(HANDLE file, FileFacts& facts) {
    facts.disk = ::GetFileType(file) == FILE_TYPE_DISK;
    if (!facts.disk) {
        return ::GetLastError() == NO_ERROR;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file, &info) == 0) {
        return false;
    }
    facts.attributes = info.dwFileAttributes;
    facts.links = info.nNumberOfLinks;
    return true;
}

// Unpredictable, so that no other user can plant a file under the name in advance; CREATE_NEW
// refuses one all the same.
bool RandomSuffix(std::wstring& suffix) {
    std::array<unsigned char, 8> bytes{};
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return Fail(ERROR_GEN_FAILURE);
    }
    constexpr std::wstring_view kHex = L"0123456789abcdef";
    suffix.clear();
    for (const unsigned char byte : bytes) {
        suffix += kHex[byte >> 4U];
        suffix += kHex[byte & 15U];
    }
    return true;
}

// Reserves the space up front, so that a full disk shows before anything is written. File systems
// that cannot say so in advance are written all the same.
bool Reserve(HANDLE file, std::uint64_t size) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (size == 0 || ::SetFileInformationByHandle(file, FileAllocationInfo, &allocation,
                                                  sizeof(allocation)) != 0) {
        return true;
    }
    const DWORD error = ::GetLastError();
    return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
}

// The file's bytes as they are, so that a failed write in place can put them back.
bool ReadOldBytes(HANDLE file, std::string& bytes) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) == 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < bytes.size()) {
        constexpr std::size_t kMaxRead = std::size_t{1} << 30U;  // ReadFile counts in a DWORD
        DWORD got = 0;
        if (::ReadFile(file, bytes.data() + done,
                       static_cast<DWORD>(std::min(bytes.size() - done, kMaxRead)), &got,
                       nullptr) == 0) {
            return false;
        }
        if (got == 0) {
            bytes.resize(done);  // it shrank meanwhile: what is there
            break;
        }
        done += got;
    }
    const LARGE_INTEGER start{};
    return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0;
}

bool CutAt(HANDLE file, std::uint64_t size) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(file) != 0;
}

// Writes the old bytes back over the file and cuts it to their length, after a failed write.
void PutBack(HANDLE file, const std::string& bytes) {
    const KeepLastError keep;
    const LARGE_INTEGER start{};
    if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0) {
        return;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t put = WriteSome(file, bytes.data() + done, bytes.size() - done);
        if (put == 0) {
            return;
        }
        done += put;
    }
    (void)CutAt(file, bytes.size());
    (void)::FlushFileBuffers(file);
}

// Writes the content over the file from its start and cuts it to the new length. Not atomic: only
// for files that a replacement would harm, and only into the file that was read and locked. A
// write that fails puts the old bytes back.
bool WriteInPlace(const std::wstring& path, const FileIdentity& locked, const FileStamp& read,
                  std::uint64_t size, const ContentWriter& writeContent, BufferedFileWriter& out) {
    // Others may read meanwhile, as they may read a file that is being replaced.
    Handle file;
    if (!RetryWhileShared([&] {
            file.Reset(OpenFile(path, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, 0));
            return file.IsOpen();
        })) {
        return false;
    }
    FileIdentity now;
    if (!IdentityOf(file.Get(), now)) {
        return false;
    }
    if (now != locked || (read != FileStamp{} && read != locked)) {
        return Fail(ERROR_FILE_INVALID);  // the path names another file than the one read
    }
    std::string old;
    if (!Reserve(file.Get(), size) || !ReadOldBytes(file.Get(), old)) {
        return false;
    }
    out.Begin(file.Get(), size);
    writeContent(out);
    if (out.Finish() && CutAt(file.Get(), out.Written()) && ::FlushFileBuffers(file.Get()) != 0) {
        return file.Close();
    }
    PutBack(file.Get(), old);
    return false;
}

enum class Outcome { kReplaced, kRefused, kFailed };

// The new file before it replaces the target. Unless committed, it is removed on the way out.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { Discard(); }

    bool Create(const std::wstring& target, DWORD attributes) {
        constexpr int kAttempts = 100;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::wstring suffix;
            if (!RandomSuffix(suffix)) {
                return false;
            }
            std::wstring path = TemporaryPrefix(target).append(suffix);
            file_.Reset(OpenFile(path, GENERIC_WRITE | DELETE, 0, CREATE_NEW, attributes));
            if (file_.IsOpen()) {
                path_ = std::move(path);
                return true;
            }
            if (::GetLastError() != ERROR_FILE_EXISTS) {
                return false;
            }
        }
        return false;
    }

    [[nodiscard]] HANDLE Get() const { return file_.Get(); }
    [[nodiscard]] const std::wstring& Path() const { return path_; }
    bool Close() { return file_.Close(); }
    void Committed() { path_.clear(); }

    void Discard() {
        const KeepLastError keep;
        file_.Close();
        if (!path_.empty()) {
            ::DeleteFileW(path_.c_str());
            path_.clear();
        }
    }

private:
    Handle file_;
    std::wstring path_;
};

// What stands at a path after a replacement that may have stopped half way.
enum class Standing { kOld, kNew, kOther, kNothing, kUnknown };

Standing WhatStands(const std::wstring& path, const FileIdentity& old, const FileIdentity& made) {
    const KeepLastError keep;
    const Handle file(OpenFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0));
    FileIdentity id;
    if (!file.IsOpen()) {
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Standing::kNothing : Standing::kUnknown;
    }
    if (!IdentityOf(file.Get(), id)) {
        return Standing::kUnknown;
    }
    return id == old ? Standing::kOld : id == made ? Standing::kNew : Standing::kOther;
}

bool MoveTo(const std::wstring& from, const std::wstring& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

// Where the path names nothing, the old file having been moved aside: the new file moved in, or
// else the old one brought back from the backup name. True when the new one stands at the path.
// Where both moves fail, the old file stays under the backup name, the one place left for it.
bool FinishOrUndo(const std::wstring& target, const std::wstring& replacement,
                  const std::wstring& backup, const FileIdentity& old, const FileIdentity& made) {
    const KeepLastError keep;
    switch (WhatStands(target, old, made)) {
        case Standing::kNew:
            return true;
        case Standing::kNothing:
            break;
        case Standing::kOld:
        case Standing::kOther:  // not the save's to move
        case Standing::kUnknown:
            return false;
    }
    if (WhatStands(replacement, old, made) == Standing::kNew && MoveTo(replacement, target)) {
        return true;
    }
    if (WhatStands(backup, old, made) == Standing::kOld) {
        (void)MoveTo(backup, target);
    }
    return false;
}

// Removes the file at path if it is still the one given, through a handle of its own, so that a
// file that took the name meanwhile stays.
void RemoveIfStill(const std::wstring& path, const FileIdentity& id) {
    const KeepLastError keep;
    (void)RetryWhileShared([&] {
        const Handle file(
            OpenFile(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0));
        if (!file.IsOpen()) {
            return false;
        }
        FileIdentity now;
        if (!IdentityOf(file.Get(), now) || now != id) {
            return true;  // not the save's to remove
        }
        FILE_DISPOSITION_INFO remove{};
        remove.DeleteFile = TRUE;
        return ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &remove,
                                            sizeof(remove)) != 0;
    });
}

// Where ReplaceFileW takes no path of more than MAX_PATH characters (Wine's has been seen to;
// the Wine 8 of the tests takes them) and fails before it touches either file, the save does
// its two moves itself: the old file to the backup name, the new one into its place. Renaming
// the old file is allowed while it is open and locked, so the lock on it, the caller's or the
// one taken here, holds until the new file stands, as with ReplaceFileW. What this cannot keep:
// the old file's security (its DACL and owner: the new file has the folder's inherited ones),
// its named streams, its creation time and short name. Its attributes the new file has had
// from its creation.
bool LongPathRefused(const std::wstring& target, DWORD error) {
    return target.size() >= MAX_PATH &&
           (error == ERROR_INVALID_NAME || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_FILENAME_EXCED_RANGE);
}

bool MoveAsideAndIn(const std::wstring& target, const std::wstring& replacement,
                    const std::wstring& backup, const FileIdentity& old, const FileIdentity& made) {
    if (!MoveTo(target, backup)) {
        return false;
    }
    return MoveTo(replacement, target) || FinishOrUndo(target, replacement, backup, old, made);
}

// Puts the replacement, the file made, in the place of the old one at target. ReplaceFileW keeps
// the old file's attributes, security and streams. It is given a backup name of the save's own
// for the old file, so that whatever it leaves when it fails half way (its documentation tells:
// the old file moved aside, the new one under its own name), the save knows where both are and
// puts one of them at the path: the new one if it can, else the old one back. True when the new
// one stands there. A file that another process has open without sharing its deletion cannot be
// replaced; that is checked first, since Wine's ReplaceFileW leaves an empty "rf*.tmp" file
// behind in the folder when it fails that way.
bool ReplaceExisting(const std::wstring& target, const std::wstring& replacement,
                     const FileIdentity& old, const FileIdentity& made) {
    const std::wstring backup = replacement + L"-old";
    const bool replaced = RetryWhileShared([&] {
        Handle probe(OpenFile(target, DELETE, kShareAll, OPEN_EXISTING, 0));
        if (!probe.IsOpen()) {
            return false;
        }
        probe.Close();
        if (::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), 0, nullptr,
                           nullptr) != 0) {
            return true;
        }
        const DWORD error = ::GetLastError();
        if (FinishOrUndo(target, replacement, backup, old, made)) {
            return true;
        }
        if (LongPathRefused(target, error) && WhatStands(target, old, made) == Standing::kOld &&
            WhatStands(backup, old, made) == Standing::kNothing) {
            return MoveAsideAndIn(target, replacement, backup, old, made);
        }
        return Fail(error);
    });
    // The old file, now under the backup name. Its deletion waits for the locks' handles on it to
    // close, the caller's among them until that lock has gone over to the new file.
    if (replaced) {
        RemoveIfStill(backup, old);
    }
    return replaced;
}

Outcome WriteReplacement(const std::wstring& target, const FileFacts* old,
                         const FileIdentity& oldId, std::uint64_t size,
                         const ContentWriter& writeContent, BufferedFileWriter& out) {
    TemporaryFile temp;
    // The old file's attributes (hidden, system, not indexed) from the start: Wine's ReplaceFileW
    // does not carry them over.
    constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = old != nullptr && (old->attributes & kKeptAttributes) != 0
                                 ? old->attributes & kKeptAttributes
                                 : FILE_ATTRIBUTE_NORMAL;
    if (!temp.Create(target, attributes)) {
        return ::GetLastError() == ERROR_ACCESS_DENIED ? Outcome::kRefused : Outcome::kFailed;
    }
    if (!Reserve(temp.Get(), size)) {
        return Outcome::kFailed;
    }
    out.Begin(temp.Get(), size);
    writeContent(out);
    FileIdentity made;
    if (!out.Finish() || ::FlushFileBuffers(temp.Get()) == 0 || !IdentityOf(temp.Get(), made)) {
        return Outcome::kFailed;
    }
    if (!temp.Close()) {
        return Outcome::kFailed;
    }
    const bool moved = old != nullptr ? ReplaceExisting(target, temp.Path(), oldId, made)
                                      : ::MoveFileExW(temp.Path().c_str(), target.c_str(),
                                                      MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) {
        return Outcome::kFailed;
    }
    temp.Committed();
    return Outcome::kReplaced;
}

}  // namespace

std::size_t WriteSome(NativeFile file, const char* data, std::size_t size) {
    constexpr std::size_t kMaxWrite = std::size_t{1} << 30U;  // WriteFile counts in a DWORD
    DWORD put = 0;
    if (::WriteFile(file, data, static_cast<DWORD>(std::min(size, kMaxWrite)), &put, nullptr) ==
        0) {
        return 0;
    }
    return put;
}

namespace {

bool Replace(const std::string& path, std::uint64_t size, const ContentWriter& writeContent,
             FileStamp& file) {
    std::wstring target;
    if (path.empty() || path.back() == '/' || path.back() == '\\') {
        return Fail(ERROR_INVALID_NAME);
    }
    if (!SystemPath(path, target)) {
        return false;
    }
    const auto graceEnd = std::chrono::steady_clock::now() + kReplacementGrace;
    Found found = ResolveLinks(target);
    while (found == Found::kNothing && ReplacementUnderway(target) &&
           std::chrono::steady_clock::now() < graceEnd) {
        ::Sleep(1);
        found = ResolveLinks(target);
    }
    if (found == Found::kNothing) {
        found = ResolveLinks(target);  // the replacement may have ended between the two looks
    }
    if (found == Found::kFailed) {
        return false;
    }
    bool exists = found == Found::kFile;

    // Under an exclusive lock, this process's own if it holds one (which then moves to the new
    // file), or else one taken here until the new file stands.
    LockedFile locked;
    FileFacts old;
    if (exists) {
        switch (OpenLocked(target, GENERIC_READ, LockKind::kExclusive, HeldLocks::kCover,
                           kDefaultLockWait, locked)) {
            case LockOutcome::kLocked:
                break;
            case LockOutcome::kMissing:
                exists = false;  // removed meanwhile
                break;
            case LockOutcome::kBusy:
            case LockOutcome::kUnsafeLink:
            case LockOutcome::kFailed:
                return false;  // a folder among them: it does not open without backup semantics
        }
    }
    if (exists) {
        if (!FactsOf(locked.file.Get(), old)) {
            return false;
        }
        if (!old.disk) {
            return Fail(ERROR_NOT_SUPPORTED);  // a device or a pipe
        }
        // Wine run as root writes over a read-only file; Windows refuses to.
        if ((old.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return Fail(ERROR_ACCESS_DENIED);
        }
    }
    const bool moveCallersLock = exists && !locked.lockedHere && locked.heldExclusive;

    BufferedFileWriter out;
    // Replacing would cut further hard links off.
    if (exists && old.links > 1) {
        return WriteInPlace(target, locked.id, file, size, writeContent, out);
    }
    // The caller's lock stays on the old file until the new one is locked; others that lock the
    // new one first meanwhile see the marker and let go.
    const Handle handover = moveCallersLock ? StartHandover(target) : Handle();
    const Outcome outcome =
        WriteReplacement(target, exists ? &old : nullptr, locked.id, size, writeContent, out);
    if (outcome == Outcome::kRefused && exists) {
        // a folder that refuses new files
        return WriteInPlace(target, locked.id, file, size, writeContent, out);
    }
    if (outcome != Outcome::kReplaced) {
        return false;
    }
    // ReplaceFileW takes no replacement that is open, so the new file is locked only once it
    // stands. A process that locked it first lets go on seeing the marker, and is waited for.
    HandleLock lockOnNew;
    lockOnNew.file.Reset(OpenFile(target, GENERIC_READ, kShareAll, OPEN_EXISTING, 0));
    FileIdentity made;
    if (lockOnNew.file.IsOpen() && IdentityOf(lockOnNew.file.Get(), made)) {
        file = made;
    }
    if (moveCallersLock && lockOnNew.file.IsOpen()) {
        const auto giveUp = std::chrono::steady_clock::now() + kReplacementGrace;
        bool relocked = LockNewFile(lockOnNew.file.Get());
        while (!relocked && handover.IsOpen() && std::chrono::steady_clock::now() < giveUp) {
            ::Sleep(1);
            relocked = LockNewFile(lockOnNew.file.Get());
        }
        if (relocked && IdentityOf(lockOnNew.file.Get(), lockOnNew.id)) {
            MoveHeldLock(locked.id, lockOnNew);
        }
    }
    return true;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, std::uint64_t size,
                        const ContentWriter& writeContent, FileStamp& file,
                        Halvet::Error& failure) {
    failure = {};
    return Replace(path, size, writeContent, file) || Failed(failure);
}

}  // namespace halvet::detail
