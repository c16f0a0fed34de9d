// Saving and reading on Windows: names in UTF-8 that are stored as UTF-16, long paths, attributes
// kept, read-only files refused, hard links written in place, files another process holds, a
// large file, and every failure that ReplaceFileW documents.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_fixture.hpp"
#include "import_patch_win32.hpp"

namespace halvet::test {
namespace {

std::wstring Wide(const std::string& utf8) { return FsPath(utf8).wstring(); }

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(Wide(path).c_str()); }

std::vector<std::string> EntriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(Utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The same for a folder of more than MAX_PATH characters, named with the \\?\ prefix, which
// std::filesystem does not list.
std::vector<std::wstring> EntriesOfLong(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    for (bool more = search != INVALID_HANDLE_VALUE; more;
         more = ::FindNextFileW(search, &found) != 0) {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..") {
            names.emplace_back(name);
        }
    }
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

DWORD LinkCountOf(const std::string& path) {
    HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known =
        file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    return known ? info.nNumberOfLinks : 0;
}

class SaveOnWindows : public DocumentTest {
protected:
    // The file of the fixture with one section, read.
    void LoadSmall() { Load("; kept\r\n[s]\r\nk=old\r\n"); }
    void Edit() { ASSERT_TRUE(doc_.SetValue("s", "k", "new")); }
    static constexpr std::string_view kOld = "; kept\r\n[s]\r\nk=old\r\n";
    static constexpr std::string_view kNew = "; kept\r\n[s]\r\nk=new\r\n";
};

TEST_F(SaveOnWindows, JapaneseFolderAndFileNames) {
    const std::string folder = dir_.File("設定フォルダ");
    ASSERT_TRUE(std::filesystem::create_directory(FsPath(folder)));
    const std::string path = folder + "\\日本語の設定.ini";
    doc_.Path(path);
    ASSERT_TRUE(doc_.SetValue("セクション", "キー", "値"));
    ASSERT_TRUE(doc_.Save());
    // Stored under the name given, not under its bytes read in another code page.
    EXPECT_EQ(EntriesOf(FsPath(folder)), std::vector<std::string>{"日本語の設定.ini"});
    EXPECT_EQ(ReadBytes(path), "[セクション]\r\nキー=値\r\n");
    Halvet again;
    again.Path(path);
    ASSERT_TRUE(again.Read());
    EXPECT_EQ(again.GetValue("セクション", "キー"), "値");
}

TEST_F(SaveOnWindows, PathThatIsNotUtf8NamesNoFile) {
    for (const std::string& name : {std::string("bad\xff.ini"), std::string("half\xe6\x97.ini"),
                                    std::string("nul\0.ini", 8)}) {
        doc_.Path(dir_.File("") + name);  // std::filesystem would throw on invalid UTF-8
        ASSERT_TRUE(doc_.SetValue("s", "k", "v"));
        EXPECT_FALSE(doc_.Save());
        EXPECT_FALSE(doc_.Read());
    }
    EXPECT_TRUE(EntriesOf(dir_.Path()).empty());
}

TEST_F(SaveOnWindows, PathLongerThan260Characters) {
    std::string folder = dir_.File("");
    while (folder.size() < 300) {
        folder += std::string(50, 'f') + "\\";
        ASSERT_TRUE(std::filesystem::create_directory(FsPath(folder)));
    }
    for (const std::string& path : {folder + "settings.ini", folder + "..\\up.ini"}) {
        SCOPED_TRACE(path);
        ASSERT_GT(path.size(), 260U);
        doc_.Path(path);
        ASSERT_TRUE(doc_.SetValue("s", "k", "v1"));
        ASSERT_TRUE(doc_.Save());  // a new file
        ASSERT_TRUE(doc_.SetValue("s", "k", "v2"));
        ASSERT_TRUE(doc_.Save());  // a replacement
        Halvet again;
        again.Path(path);
        ASSERT_TRUE(again.Read());
        EXPECT_EQ(again.GetValue("s", "k"), "v2");
    }
}

TEST_F(SaveOnWindows, ReplacementKeepsTheAttributesAndLeavesNothingBehind) {
    LoadSmall();
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_NE(::SetFileAttributesW(Wide(path_).c_str(), kKept), 0);
    Edit();
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(AttributesOf(path_) & kKept, kKept);
    EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"settings.ini"});
}

// Windows refuses to write over a read-only file (Wine run as root does not, so the class checks
// the attribute itself), also where a hard link would have it written in place.
TEST_F(SaveOnWindows, ReadOnlyFileIsRefused) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked" : "single");
        LoadSmall();
        const std::string link = dir_.File("link.ini");
        if (linked) {
            ASSERT_NE(::CreateHardLinkW(Wide(link).c_str(), Wide(path_).c_str(), nullptr), 0);
        }
        ASSERT_NE(::SetFileAttributesW(Wide(path_).c_str(), FILE_ATTRIBUTE_READONLY), 0);
        Edit();
        EXPECT_FALSE(doc_.Save());
        EXPECT_EQ(Saved(), kOld);
        EXPECT_NE(AttributesOf(path_) & FILE_ATTRIBUTE_READONLY, 0U);
        ASSERT_NE(::SetFileAttributesW(Wide(path_).c_str(), FILE_ATTRIBUTE_NORMAL), 0);
        EXPECT_EQ(EntriesOf(dir_.Path()).size(), linked ? 2U : 1U);
        std::filesystem::remove(FsPath(link));
    }
}

TEST_F(SaveOnWindows, HardLinkedFileIsWrittenInPlace) {
    LoadSmall();
    const std::string link = dir_.File("link.ini");
    ASSERT_NE(::CreateHardLinkW(Wide(link).c_str(), Wide(path_).c_str(), nullptr), 0);
    ASSERT_TRUE(doc_.SetValue("s", "k", std::string(100, 'x')));
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(LinkCountOf(path_), 2U);
    EXPECT_EQ(ReadBytes(link), Saved());
    // Cut to the new length when the content shrinks.
    Edit();
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(ReadBytes(link), kNew);
    EXPECT_EQ(Saved(), kNew);
}

TEST_F(SaveOnWindows, FolderAndMissingFolderAreRefused) {
    const std::string folder = dir_.File("folder.ini");
    ASSERT_TRUE(std::filesystem::create_directory(FsPath(folder)));
    for (const std::string& path : {folder, dir_.File("missing\\settings.ini"), folder + "\\"}) {
        SCOPED_TRACE(path);
        doc_.Path(path);
        ASSERT_TRUE(doc_.SetValue("s", "k", "v"));
        EXPECT_FALSE(doc_.Save());
        EXPECT_FALSE(doc_.Read());
    }
    EXPECT_TRUE(std::filesystem::is_empty(FsPath(folder)));
    EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"folder.ini"});
}

// Another process holds the file open and shares it with no one.
class FileHolder {
public:
    FileHolder(const std::string& path, int milliseconds) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE inputRead = nullptr;
        HANDLE outputWrite = nullptr;
        if (::CreatePipe(&inputRead, &input_, &inherited, 0) == 0 ||
            ::CreatePipe(&output_, &outputWrite, &inherited, 0) == 0) {
            ADD_FAILURE() << "CreatePipe failed";
            return;
        }
        ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        std::wstring program = FsPath(HALVET_FILE_HOLDER).wstring();
        std::replace(program.begin(), program.end(), L'/', L'\\');
        std::wstring commandLine =
            L"\"" + program + L"\" \"" + Wide(path) + L"\" " + std::to_wstring(milliseconds);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead;
        startup.hStdOutput = outputWrite;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                                              TRUE, 0, nullptr, nullptr, &startup, &process_);
        ::CloseHandle(inputRead);
        ::CloseHandle(outputWrite);
        if (started == 0) {
            ADD_FAILURE() << "cannot start " << HALVET_FILE_HOLDER;
            return;
        }
        // It holds the file once it says so.
        std::array<char, 4> held{};  // of "held\r\n"
        DWORD got = 0;
        if (::ReadFile(output_, held.data(), static_cast<DWORD>(held.size()), &got, nullptr) == 0 ||
            std::string_view(held.data(), got) != "held") {
            ADD_FAILURE() << "the holder did not open " << path;
        }
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    ~FileHolder() {
        Release();
        ::CloseHandle(output_);
    }

    // Lets go of the file and waits until the holder has ended.
    void Release() {
        if (input_ != nullptr) {
            ::CloseHandle(input_);
            input_ = nullptr;
        }
        if (process_.hProcess != nullptr) {
            ::WaitForSingleObject(process_.hProcess, INFINITE);
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
            process_ = {};
        }
    }

private:
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    PROCESS_INFORMATION process_{};
};

TEST_F(SaveOnWindows, FileHeldOpenByAnotherProcessIsLeftAsItWas) {
    LoadSmall();
    Edit();
    FileHolder holder(path_, 0);
    EXPECT_FALSE(doc_.Save());
    EXPECT_FALSE(doc_.Read());
    holder.Release();
    EXPECT_EQ(Saved(), kOld);
    // Wine's ReplaceFileW would leave an "rf*.tmp" file here.
    EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"settings.ini"});
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
}

// A scanner or an indexer lets go after a moment: the save waits for it.
TEST_F(SaveOnWindows, FileHeldForAMomentIsSavedOnceFree) {
    LoadSmall();
    Edit();
    FileHolder holder(path_, 200);
    EXPECT_TRUE(doc_.Save());
    holder.Release();
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"settings.ini"});
}

// More than the writer's buffer and more than one read, in both directions.
TEST_F(SaveOnWindows, LargeFileRoundTrips) {
    std::string text;
    constexpr int kSections = 4000;
    constexpr int kKeys = 250;
    for (int s = 0; s < kSections; ++s) {
        if (s > 0) {
            text += "\r\n";  // the blank line Save puts before a header
        }
        text += "[section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < kKeys; ++k) {
            text += "key" + std::to_string(k) + "=value-" + std::to_string(s) + "\r\n";
        }
    }
    ASSERT_GT(text.size(), std::size_t{16} << 20U);
    Load(text);
    ASSERT_EQ(doc_.SectCount(), kSections);
    ASSERT_TRUE(doc_.SetValue("section3999", "key249", "changed"));
    ASSERT_TRUE(doc_.Save());
    std::string expected = text;
    const std::string last = "key249=value-3999\r\n";
    expected.replace(expected.size() - last.size(), last.size(), "key249=changed\r\n");
    EXPECT_TRUE(Saved() == expected);  // not printed: 18 MB
}

// ReplaceFileW takes no open replacement, so a holder's lock moves to its new file only once the
// file stands. Another process that keeps trying to lock the file must not slip in between two
// saves of the holder: the second save would write the holder's model over its update.
TEST_F(SaveOnWindows, HolderThatSavesTwiceKeepsTheLockBetween) {
    WriteBytes(path_, "[s]\r\n");
    const std::string log = dir_.File("grabbed.txt");
    std::wstring program = FsPath(HALVET_LOCK_GRABBER).wstring();
    std::replace(program.begin(), program.end(), L'/', L'\\');
    std::wstring commandLine =
        L"\"" + program + L"\" \"" + Wide(path_) + L"\" 4000 \"" + Wide(log) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION grabber{};
    ASSERT_NE(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &grabber),
              0);
    std::set<std::string> expected;
    for (int round = 0; ::WaitForSingleObject(grabber.hProcess, 0) == WAIT_TIMEOUT; ++round) {
        HalvetLock lock;
        if (lock.Lock(path_, HalvetLock::Kind::Exclusive) != HalvetLock::Status::Held) {
            continue;
        }
        Halvet doc;
        doc.Path(path_);
        ASSERT_TRUE(doc.Read());
        for (const char* name : {"a", "b", "c"}) {
            const std::string key = name + std::to_string(round);
            ASSERT_TRUE(doc.SetValue("s", key, "v"));
            ASSERT_TRUE(doc.Save());
            expected.insert(key);
        }
    }
    DWORD status = 1;
    ::GetExitCodeProcess(grabber.hProcess, &status);
    ::CloseHandle(grabber.hThread);
    ::CloseHandle(grabber.hProcess);
    EXPECT_EQ(status, 0U);
    std::istringstream grabbed(ReadBytes(log));
    for (std::string key; std::getline(grabbed, key);) {
        expected.insert(key);
    }
    Halvet doc;
    doc.Path(path_);
    ASSERT_TRUE(doc.Read());
    std::set<std::string> found;
    for (std::int32_t k = 0; k < doc.KeyCount(0); ++k) {
        found.insert(doc.GetKey("s", k));
    }
    EXPECT_GT(expected.size(), 3U);
    std::vector<std::string> lost;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                        std::back_inserter(lost));
    EXPECT_EQ(lost, std::vector<std::string>{}) << "updates lost";
    EXPECT_EQ(found.size(), expected.size());
    // The old files' backups went once the last of the other's handles on them closed.
    EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"grabbed.txt", "settings.ini"}));
}

// ---- ReplaceFileW's failures, through a stand-in in the program's import table

// What ReplaceFileW leaves behind when it fails, as its documentation tells for each error.
enum class LeftBy {
    kBothInPlace,    // both files keep their names (1175, 1176 with a backup name, any other error)
    kOldGone,        // 1176 without a backup name: the replaced file no longer exists
    kOldMovedAside,  // 1177: the replaced file under the backup name (or one of Windows' own), the
                     // new one under its name
    kNewIn,          // not documented: the replacement made, and an error all the same
};

struct ReplaceFailure {
    std::string label;
    DWORD error;
    LeftBy left;
    bool moveInFails;  // the save's own move of the new file into the path fails too
    bool newExpected;  // the path holds the new file after the save, else the old one
};

void PrintTo(const ReplaceFailure& failure, std::ostream* out) { *out << failure.label; }

// What the stand-ins do and saw. A plain function is what the import table takes.
struct StandIns {
    ReplaceFailure failure;
    decltype(&::MoveFileExW) move = nullptr;  // the system's
    int replaceCalls = 0;
    bool backupGiven = true;
    std::wstring replacement;               // as the last ReplaceFileW named it
    HANDLE oldFile = INVALID_HANDLE_VALUE;  // checked for a lock on each move onto the target
    int movesOntoTarget = 0;
    int movesWithTheOldFileUnlocked = 0;
};
StandIns standIns;

BOOL WINAPI FailingReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD /*flags*/,
                           LPVOID /*exclude*/, LPVOID /*reserved*/) {
    ++standIns.replaceCalls;
    standIns.backupGiven = backup != nullptr;
    standIns.replacement = replacement;
    const std::wstring aside = std::wstring(replaced) + L"~replaced";  // Windows' name, unknown
    const wchar_t* oldTo = backup != nullptr ? backup : aside.c_str();
    switch (standIns.failure.left) {
        case LeftBy::kBothInPlace:
            break;
        case LeftBy::kOldGone:
            if (backup == nullptr) {
                ::DeleteFileW(replaced);
            }
            break;
        case LeftBy::kOldMovedAside:
            standIns.move(replaced, oldTo, 0);
            break;
        case LeftBy::kNewIn:
            standIns.move(replaced, oldTo, 0);
            standIns.move(replacement, replaced, 0);
            if (backup == nullptr) {
                ::DeleteFileW(aside.c_str());
            }
            break;
    }
    ::SetLastError(standIns.failure.error);
    return FALSE;
}

// As a ReplaceFileW that takes no path of more than MAX_PATH characters: it touches neither file.
BOOL WINAPI ReplaceThatTakesNoLongPath(LPCWSTR /*replaced*/, LPCWSTR /*replacement*/,
                                       LPCWSTR /*backup*/, DWORD /*flags*/, LPVOID /*exclude*/,
                                       LPVOID /*reserved*/) {
    ++standIns.replaceCalls;
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
}

// Whether a lock of any handle but this one covers some byte of the file.
bool LockedElsewhere(HANDLE file) {
    OVERLAPPED whole{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole) != 0) {
        ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
        return false;
    }
    return ::GetLastError() == ERROR_LOCK_VIOLATION;
}

BOOL WINAPI MoveThatMayFail(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (std::wstring_view(to).ends_with(L"\\settings.ini")) {
        ++standIns.movesOntoTarget;
        if (standIns.oldFile != INVALID_HANDLE_VALUE && !LockedElsewhere(standIns.oldFile)) {
            ++standIns.movesWithTheOldFileUnlocked;
        }
        if (standIns.failure.moveInFails && from == standIns.replacement) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    return standIns.move(from, to, flags);
}

// ReplaceFileW and MoveFileExW replaced by the stand-ins while it lives.
class StandInsInPlace {
public:
    StandInsInPlace(ReplaceFailure failure, decltype(&::ReplaceFileW) replace)
        : replace_("KERNEL32.dll", "ReplaceFileW", reinterpret_cast<void*>(replace)),
          move_("KERNEL32.dll", "MoveFileExW", reinterpret_cast<void*>(&MoveThatMayFail)) {
        standIns = StandIns{};
        standIns.failure = std::move(failure);
        standIns.move = move_.Original<decltype(::MoveFileExW)>();
    }
    [[nodiscard]] bool Applied() const { return replace_.Applied() && move_.Applied(); }

private:
    ImportPatch replace_;
    ImportPatch move_;
};

class ReplaceFails : public SaveOnWindows, public ::testing::WithParamInterface<ReplaceFailure> {};

// Whatever ReplaceFileW leaves, the path holds the old file or the new one, the save says which,
// and neither the new file's name nor the old file's backup is left beside it.
TEST_P(ReplaceFails, PathHoldsTheOldOrTheNewFileAndNothingIsLeftBeside) {
    const ReplaceFailure& failure = GetParam();
    LoadSmall();
    Edit();
    {
        const StandInsInPlace standing(failure, &FailingReplace);
        ASSERT_TRUE(standing.Applied());
        EXPECT_EQ(doc_.Save(), failure.newExpected);
    }
    EXPECT_GE(standIns.replaceCalls, 1);
    EXPECT_TRUE(standIns.backupGiven) << "the old file's whereabouts are not known";
    EXPECT_EQ(Saved(), failure.newExpected ? kNew : kOld);
    if (!failure.newExpected) {
        EXPECT_EQ(doc_.LastError().system, static_cast<int>(failure.error));
    }
    EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"settings.ini"});
    // And the file is the one that is locked and replaced next.
    ASSERT_TRUE(doc_.SetValue("s", "k", "next"));
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "; kept\r\n[s]\r\nk=next\r\n");
    EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"settings.ini"});
}

const std::array<ReplaceFailure, 7> kReplaceFailures{{
    {"UnableToMoveReplacement", ERROR_UNABLE_TO_MOVE_REPLACEMENT, LeftBy::kOldGone, false, false},
    {"UnableToMoveReplacement2", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, LeftBy::kOldMovedAside, false,
     true},
    {"UnableToMoveReplacement2AndTheNewFileStuck", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
     LeftBy::kOldMovedAside, true, false},
    {"UnableToRemoveReplaced", ERROR_UNABLE_TO_REMOVE_REPLACED, LeftBy::kBothInPlace, false, false},
    {"InvalidParameter", ERROR_INVALID_PARAMETER, LeftBy::kBothInPlace, false, false},
    {"AccessDenied", ERROR_ACCESS_DENIED, LeftBy::kBothInPlace, false, false},
    {"ErrorWithTheNewFileIn", ERROR_GEN_FAILURE, LeftBy::kNewIn, false, true},
}};

INSTANTIATE_TEST_SUITE_P(EveryDocumentedError, ReplaceFails, ::testing::ValuesIn(kReplaceFailures),
                         LabelAsName());

// Where ReplaceFileW takes no long path, the save moves the old file aside and the new one in
// itself: the lock on the old file, the caller's or the save's own, holds until the new file
// stands, and the caller's then goes over to the new file.
class LongPathWithoutReplaceFile : public SaveOnWindows,
                                   public ::testing::WithParamInterface<bool> {};

TEST_P(LongPathWithoutReplaceFile, KeepsTheLockThroughout) {
    const bool callerLocks = GetParam();
    std::string folder = dir_.File("");
    while (folder.size() < 300) {
        folder += std::string(50, 'f') + "\\";
        ASSERT_TRUE(std::filesystem::create_directory(FsPath(folder)));
    }
    const std::string path = folder + "settings.ini";
    const std::wstring longName = L"\\\\?\\" + Wide(path);
    WriteBytes(path, kOld);
    doc_.Path(path);
    ASSERT_TRUE(doc_.Read());
    Edit();
    HalvetLock lock;
    if (callerLocks) {
        ASSERT_EQ(lock.Lock(path, HalvetLock::Kind::Exclusive), HalvetLock::Status::Held);
    }
    HANDLE old = ::CreateFileW(longName.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(old, INVALID_HANDLE_VALUE);
    {
        const StandInsInPlace standing(ReplaceFailure{}, &ReplaceThatTakesNoLongPath);
        ASSERT_TRUE(standing.Applied());
        standIns.oldFile = old;
        EXPECT_TRUE(doc_.Save());
    }
    ::CloseHandle(old);
    EXPECT_GE(standIns.replaceCalls, 1);
    EXPECT_GE(standIns.movesOntoTarget, 1);
    EXPECT_EQ(standIns.movesWithTheOldFileUnlocked, 0);
    EXPECT_EQ(ReadBytes(path), kNew);
    EXPECT_EQ(EntriesOfLong(longName.substr(0, longName.rfind(L'\\'))),
              std::vector<std::wstring>{L"settings.ini"});
    if (callerLocks) {
        HANDLE now = ::CreateFileW(longName.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(now, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(LockedElsewhere(now)) << "the caller's lock did not go over to the new file";
        lock.Unlock();
        EXPECT_FALSE(LockedElsewhere(now));
        ::CloseHandle(now);
    }
}

INSTANTIATE_TEST_SUITE_P(CallersLockOrTheSavesOwn, LongPathWithoutReplaceFile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("CallersLock")
                                               : std::string("SavesOwnLock");
                         });

}  // namespace
}  // namespace halvet::test
