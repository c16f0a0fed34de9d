// The file layer on Win32: paths in UTF-8 turned into long UTF-16 paths, whole-file reads, and the
// replacement of a file through a flushed new file and ReplaceFileW, both under the locks of
// lock.cpp.

#include <windows.h>
// After <windows.h>, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <string>

#include "file/io.hpp"
#include "file/win32/platform.hpp"

namespace halvet::detail {

bool Widen(const std::string& text, std::wstring& wide) {
    if (text.empty() || text.find('\0') != std::string::npos || text.size() > INT_MAX) {
        return Fail(ERROR_INVALID_NAME);
    }
    const int size = static_cast<int>(text.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return false;  // ERROR_NO_UNICODE_TRANSLATION
    }
    wide.assign(static_cast<std::size_t>(length), L'\0');
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                                 length) == length;
}

bool SystemPath(const std::string& path, std::wstring& full) {
    std::wstring wide;
    if (!Widen(path, wide)) {
        return false;
    }
    if (wide.starts_with(LR"(\\?\)")) {
        full = std::move(wide);
        return true;
    }
    DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    for (;;) {
        if (length == 0) {
            return false;
        }
        full.assign(length, L'\0');
        const DWORD got = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
        if (got < length) {
            full.resize(got);
            break;
        }
        length = got;  // the current folder changed meanwhile
    }
    if (full.starts_with(LR"(\\.\)") || full.starts_with(LR"(\\?\)")) {
        return true;  // a device
    }
    if (full.starts_with(LR"(\\)")) {
        full = LR"(\\?\UNC\)" + full.substr(2);
    } else {
        full.insert(0, LR"(\\?\)");
    }
    return true;
}

namespace {

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

std::wstring NameOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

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

enum class Found { kFile, kNothing, kFailed };

// Follows a symbolic link or junction at the end of the path, so that the file it leads to is
// replaced and the link stays; links on the way to the folder need no resolving, as the new file
// goes through them too. A link that leads nowhere fails: what it would name is not known here.
Found ResolveLinks(std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Found::kNothing : Found::kFailed;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return Found::kFile;
    }
    const Handle file(
        OpenFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.IsOpen()) {
        return Found::kFailed;
    }
    // Wine's GetFinalPathNameByHandleW fails on paths of more than MAX_PATH characters.
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file.Get(), final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
        if (length == 0) {
            return Found::kFailed;
        }
        const bool fits = length < final.size();
        final.resize(length);
        if (fits) {
            break;
        }
    }
    path = std::move(final);
    return Found::kFile;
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

// The new file's path before its random part: .NAME.halvet- in the target's folder.
std::wstring TemporaryPrefix(const std::wstring& target) {
    constexpr std::size_t kKeptOfName = 200;  // keeps the whole name under 255 characters
    std::wstring prefix = FolderOf(target);
    prefix.append(L"\\.").append(NameOf(target), 0, kKeptOfName).append(L".halvet-");
    return prefix;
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

// ReplaceFileW keeps the old file's attributes, security and streams. A file that another process
// has open without sharing its deletion cannot be replaced; that is checked first, since Wine's
// ReplaceFileW leaves an empty "rf*.tmp" file behind in the folder when it fails that way.
bool ReplaceExisting(const std::wstring& target, const std::wstring& replacement,
                     Handle& lockOnTarget) {
    return RetryWhileShared([&] {
        Handle probe(OpenFile(target, DELETE, kShareAll, OPEN_EXISTING, 0));
        if (!probe.IsOpen()) {
            return false;
        }
        probe.Close();
        if (::ReplaceFileW(target.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr) !=
            0) {
            return true;
        }
        // Wine's ReplaceFileW takes no path of more than MAX_PATH characters and fails before it
        // touches either file; a rename then does the same, the attributes having been copied.
        // Nothing may hold the target open for it, the lock taken here neither, so that lock ends
        // a moment early.
        const DWORD error = ::GetLastError();
        if (target.size() < MAX_PATH ||
            (error != ERROR_INVALID_NAME && error != ERROR_PATH_NOT_FOUND &&
             error != ERROR_FILENAME_EXCED_RANGE)) {
            return false;
        }
        lockOnTarget.Close();
        return ::MoveFileExW(replacement.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

Outcome WriteReplacement(const std::wstring& target, const FileFacts* old, std::uint64_t size,
                         const ContentWriter& writeContent, BufferedFileWriter& out,
                         Handle& lockOnTarget) {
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
    if (!out.Finish() || ::FlushFileBuffers(temp.Get()) == 0) {
        return Outcome::kFailed;
    }
    if (!temp.Close()) {
        return Outcome::kFailed;
    }
    const bool moved = old != nullptr ? ReplaceExisting(target, temp.Path(), lockOnTarget)
                                      : ::MoveFileExW(temp.Path().c_str(), target.c_str(),
                                                      MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) {
        return Outcome::kFailed;
    }
    temp.Committed();
    return Outcome::kReplaced;
}

class HandleSource final : public FileSource {
public:
    explicit HandleSource(HANDLE file) : file_(file) {}

    bool CurrentSize(std::uint64_t& size) override {
        LARGE_INTEGER now{};
        if (::GetFileSizeEx(file_, &now) == 0) {
            return false;
        }
        size = static_cast<std::uint64_t>(now.QuadPart);
        return true;
    }

    std::ptrdiff_t ReadSome(char* data, std::size_t size) override {
        constexpr std::size_t kMaxRead = std::size_t{1} << 30U;  // ReadFile counts in a DWORD
        DWORD got = 0;
        if (::ReadFile(file_, data, static_cast<DWORD>(std::min(size, kMaxRead)), &got, nullptr) ==
            0) {
            return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // the end of a pipe
        }
        return got;
    }

private:
    HANDLE file_;
};

}  // namespace

namespace {

std::wstring HandoverMarker(const std::wstring& path) {
    return TemporaryPrefix(path).append(L"handover");
}

// The marker of a handover of the caller's lock: made and locked before the replacement, gone
// when it closes.
Handle StartHandover(const std::wstring& path) {
    Handle marker(OpenFile(HandoverMarker(path), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE));
    if (marker.IsOpen() && !LockNewFile(marker.Get())) {
        marker.Close();
    }
    return marker;
}

}  // namespace

bool HandoverUnderway(const std::wstring& path) {
    const KeepLastError keep;
    const Handle marker(OpenFile(HandoverMarker(path), GENERIC_READ, kShareAll, OPEN_EXISTING, 0));
    if (!marker.IsOpen()) {
        return false;
    }
    OVERLAPPED at{};
    at.OffsetHigh = 0x7FFFFFFF;  // where LockNewFile locks
    if (::LockFileEx(marker.Get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) == 0) {
        return true;  // its saver holds it
    }
    ::UnlockFileEx(marker.Get(), 0, 1, 0, &at);
    return false;  // left by a saver that died, where the system did not remove it
}

bool ReplacementUnderway(const std::wstring& path) {
    const KeepLastError keep;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW((TemporaryPrefix(path) + L"*").c_str(), FindExInfoBasic,
                                       &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(search);
    return true;
}

std::size_t WriteSome(NativeFile file, const char* data, std::size_t size) {
    constexpr std::size_t kMaxWrite = std::size_t{1} << 30U;  // WriteFile counts in a DWORD
    DWORD put = 0;
    if (::WriteFile(file, data, static_cast<DWORD>(std::min(size, kMaxWrite)), &put, nullptr) ==
        0) {
        return 0;
    }
    return put;
}

bool ReadWholeFile(const std::string& path, FileBytes& bytes, FileStamp& read) {
    std::wstring name;
    if (!SystemPath(path, name)) {
        return false;
    }
    // Under a shared lock, this process's own if it holds one. Others may go on writing and
    // replacing the file meanwhile, as on POSIX.
    LockedFile locked;
    switch (OpenLocked(name, GENERIC_READ, LockKind::kShared, HeldLocks::kCover, kDefaultLockWait,
                       locked)) {
        case LockOutcome::kLocked:
            break;
        case LockOutcome::kMissing:
        case LockOutcome::kBusy:
        case LockOutcome::kUnsafeLink:
        case LockOutcome::kFailed:
            return false;
    }
    if (!locked.disk) {
        return Fail(ERROR_NOT_SUPPORTED);  // a device or a pipe, which may keep a read waiting
    }
    const Handle& file = locked.file;
    std::uint64_t size = 0;
    HandleSource source(file.Get());
    if (!ReadOpenFile(source, source.CurrentSize(size) && size > 0, size, bytes)) {
        return false;
    }
    read = locked.id;
    return true;
}

bool ReplaceFileContent(const std::string& path, std::uint64_t size,
                        const ContentWriter& writeContent, FileStamp& file) {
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
        WriteReplacement(target, exists ? &old : nullptr, size, writeContent, out, locked.file);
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

}  // namespace halvet::detail
