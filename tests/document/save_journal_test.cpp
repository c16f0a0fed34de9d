// The journal of a write in place: a save killed at a chosen system call (seccomp) leaves the file
// as a kill there would, and the next access puts the old document back from the journal, or drops
// a journal that the kill cut short; a journal that is not to be trusted is left alone, and a full
// disk while the journal is written fails the save with the file untouched.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "document_fixture.hpp"
#include "save_support.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kJournalMark = ".halvet-journal-";

// The file has a second link, so that it is written in place; the new document is the shorter,
// so that a kill before the cut leaves the new bytes followed by the old ones.
class SaveJournal : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        old_ = LargeSettings(3000, 40, "old!");
        const std::string source = dir_.File("source.ini");
        WriteBytes(source, LargeSettings(2000, 40, "new"));
        doc_.Path(source);
        ASSERT_TRUE(doc_.Read());
        new_ = doc_.SaveBytes();
        ASSERT_EQ(::unlink(source.c_str()), 0);
        doc_.Path(path_);
        WriteBytes(path_, old_);
        twin_ = dir_.File("twin.ini");
        ASSERT_EQ(::link(path_.c_str(), twin_.c_str()), 0);
    }

    // Saves the new document in a child that the first call that filter picks kills. Returns
    // false, with the test skipped, where system calls cannot be filtered.
    bool SaveKilled(const std::function<bool()>& filter) {
        const std::string verdict = RunInChild([&]() -> std::string {
            if (!filter()) {
                return "skip";
            }
            return doc_.Save() ? "saved" : "failed";
        });
        if (verdict == "skip") {
            return false;
        }
        EXPECT_NE(verdict.find("did not end normally"), std::string::npos) << verdict;
        return true;
    }

    [[nodiscard]] std::vector<std::string> Journals() const {
        std::vector<std::string> found;
        for (const std::string& name : EntriesOf(dir_.Path())) {
            if (name.starts_with(kJournalMark)) {
                found.push_back(name);
            }
        }
        return found;
    }

    [[nodiscard]] std::vector<std::string> Files() const { return {"settings.ini", "twin.ini"}; }

    std::string old_;
    std::string new_;
    std::string twin_;
};

// Where the kill lands: while the journal is written (the file not touched yet), or once the new
// bytes are written over the old ones but the file is not cut to the new length yet.
struct KillPoint {
    std::string name;
    long call;
    int sizeArgument;
    std::uint32_t low;
    std::uint32_t high;
    bool torn;  // the file holds a mix after the kill
};

void PrintTo(const KillPoint& c, std::ostream* os) { *os << c.name; }

enum class Access {
    kRead,
    kReadThroughTheOtherLink,
    kExclusiveLock,
    kSave,
    kSharedLock,
    kReadWhileAnotherReaderHoldsTheFile,
    kReadByAUserWhoMayNotWrite,
};

std::string AccessName(Access access) {
    switch (access) {
        case Access::kRead:
            return "Read";
        case Access::kReadThroughTheOtherLink:
            return "ReadThroughTheOtherLink";
        case Access::kExclusiveLock:
            return "ExclusiveLock";
        case Access::kSave:
            return "Save";
        case Access::kSharedLock:
            return "SharedLock";
        case Access::kReadWhileAnotherReaderHoldsTheFile:
            return "ReadWhileAnotherReaderHoldsTheFile";
        case Access::kReadByAUserWhoMayNotWrite:
            return "ReadByAUserWhoMayNotWrite";
    }
    return "";
}

class SaveJournalKilled : public SaveJournal,
                          public ::testing::WithParamInterface<std::tuple<KillPoint, Access>> {};

TEST_P(SaveJournalKilled, TheNextAccessFindsTheOldDocument) {
    const KillPoint& point = std::get<0>(GetParam());
    const Access access = std::get<1>(GetParam());
    if (access == Access::kReadByAUserWhoMayNotWrite && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to read as another user";
    }
    if (const std::string barred = OtherUsersBarredHere();
        access == Access::kReadByAUserWhoMayNotWrite && !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    if (!SaveKilled([&] {
            return KillAtSystemCall(point.call, point.sizeArgument, point.low, point.high);
        })) {
        GTEST_SKIP() << "cannot filter system calls here";
    }
    ASSERT_EQ(Journals().size(), 1U) << "the kill left no journal";
    EXPECT_EQ(!(Saved() == old_), point.torn) << "the kill did not land where it was meant to";

    Halvet doc;
    doc.Path(access == Access::kReadThroughTheOtherLink ? twin_ : path_);
    switch (access) {
        case Access::kRead:
        case Access::kReadThroughTheOtherLink:
            ASSERT_TRUE(doc.Read());
            EXPECT_TRUE(doc.SaveBytes() == old_);
            break;
        case Access::kExclusiveLock: {
            HalvetLock lock;
            ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Exclusive), HalvetLock::Status::Held);
            EXPECT_TRUE(Saved() == old_);
            break;
        }
        case Access::kSave: {
            // Saved from elsewhere: the old document must be back before the new one is written.
            const std::string other = "[other]\r\nk=1\r\n";
            const std::string source = dir_.File("other.ini");
            WriteBytes(source, other);
            doc.Path(source);
            ASSERT_TRUE(doc.Read());
            ASSERT_EQ(::unlink(source.c_str()), 0);
            doc.Path(path_);
            ASSERT_TRUE(doc.Save()) << std::strerror(errno);
            EXPECT_EQ(Saved(), other);
            EXPECT_EQ(ReadBytes(twin_), other) << "not written in place";
            break;
        }
        case Access::kSharedLock: {
            HalvetLock lock;
            ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Shared), HalvetLock::Status::Held);
            EXPECT_TRUE(Saved() == old_);
            break;
        }
        case Access::kReadWhileAnotherReaderHoldsTheFile: {
            // Another reader's shared lock keeps the exclusive one away: nothing can be put back,
            // and the read under a shared lock gives the old content through the journal.
            const int reader = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            ASSERT_EQ(::flock(reader, LOCK_SH), 0);
            HalvetLock lock;
            EXPECT_EQ(lock.Lock(path_, HalvetLock::Kind::Shared, std::chrono::milliseconds{0}),
                      HalvetLock::Status::Held);
            EXPECT_TRUE(doc.Read());
            EXPECT_TRUE(doc.SaveBytes() == old_) << "read the torn file";
            EXPECT_EQ(!(Saved() == old_), point.torn) << "put back under another's shared lock";
            ::close(reader);
            break;
        }
        case Access::kReadByAUserWhoMayNotWrite: {
            // It may read the file and its journal, but put nothing back: it reads the old
            // content through the journal.
            ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
            ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
            EXPECT_EQ(RunAs(kNobody,
                            [&]() -> std::string {
                                if (!doc.Read()) {
                                    return std::string("cannot read: ") + std::strerror(errno);
                                }
                                return doc.SaveBytes() == old_ ? "" : "read the torn file";
                            }),
                      "");
            EXPECT_EQ(!(Saved() == old_), point.torn) << "put back without the right to";
            break;
        }
    }
    if (access != Access::kReadWhileAnotherReaderHoldsTheFile &&
        access != Access::kReadByAUserWhoMayNotWrite) {
        EXPECT_EQ(Journals(), std::vector<std::string>{}) << "the access left the journal";
    }
    {
        HalvetLock lock;  // whatever the access left, an exclusive lock clears
        ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Exclusive), HalvetLock::Status::Held);
    }
    if (access != Access::kSave) {
        EXPECT_TRUE(Saved() == old_);
    }
    EXPECT_TRUE(ReadBytes(twin_) == Saved());
    EXPECT_EQ(EntriesOf(dir_.Path()), Files());
}

constexpr std::uint32_t kPage = 4096;

INSTANTIATE_TEST_SUITE_P(
    Kills, SaveJournalKilled,
    ::testing::Combine(
        ::testing::Values(
            // The journal's old bytes are one large write; its header and checksum small ones.
            KillPoint{"WritingTheJournal", SYS_pwrite64, 2, kPage, 0xffffffffU, false},
            KillPoint{"BeforeTheCut", SYS_ftruncate, -1, 0, 0, true}),
        ::testing::Values(Access::kRead, Access::kReadThroughTheOtherLink, Access::kExclusiveLock,
                          Access::kSave, Access::kSharedLock,
                          Access::kReadWhileAnotherReaderHoldsTheFile,
                          Access::kReadByAUserWhoMayNotWrite)),
    [](const ::testing::TestParamInfo<std::tuple<KillPoint, Access>>& info) {
        return std::get<0>(info.param).name + "Then" + AccessName(std::get<1>(info.param));
    });

// A journal that the file's owner did not write, or that others may write, decides nothing: it
// may have been planted. It is left where it is, and the file read as it is.
struct ForeignJournal {
    std::string name;
    bool needsRoot;
    std::function<void(const std::string& journal)> spoil;
};

void PrintTo(const ForeignJournal& c, std::ostream* os) { *os << c.name; }

class SaveJournalForeign : public SaveJournal,
                           public ::testing::WithParamInterface<ForeignJournal> {};

TEST_P(SaveJournalForeign, IsNotTrusted) {
    const ForeignJournal& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the journal to another user";
    }
    if (!SaveKilled([] { return KillAtSystemCall(SYS_ftruncate); })) {
        GTEST_SKIP() << "cannot filter system calls here";
    }
    ASSERT_EQ(Journals().size(), 1U);
    c.spoil(dir_.File(Journals()[0]));
    const std::vector<std::string> journals = Journals();
    const std::string torn = Saved();
    ASSERT_NE(torn, old_);

    Halvet doc;
    doc.Path(path_);
    ASSERT_TRUE(doc.Read());
    EXPECT_FALSE(doc.SaveBytes() == old_) << "the journal was trusted";
    {
        HalvetLock lock;
        ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Exclusive), HalvetLock::Status::Held);
    }
    EXPECT_TRUE(Saved() == torn) << "the journal was put back";
    EXPECT_EQ(Journals(), journals) << "another's journal was removed";
}

INSTANTIATE_TEST_SUITE_P(
    Journals, SaveJournalForeign,
    ::testing::Values(ForeignJournal{"OfAnotherUser", true,
                                     [](const std::string& journal) {
                                         ASSERT_EQ(::chown(journal.c_str(), kNobody, kNobody), 0);
                                     }},
                      ForeignJournal{"WritableByOthers", false,
                                     [](const std::string& journal) {
                                         ASSERT_EQ(::chmod(journal.c_str(), 0622), 0);
                                     }},
                      ForeignJournal{"ASymbolicLink", false,
                                     [](const std::string& journal) {
                                         const std::string real = journal + "-real";
                                         ASSERT_EQ(::rename(journal.c_str(), real.c_str()), 0);
                                         ASSERT_EQ(::symlink(real.c_str(), journal.c_str()), 0);
                                     }}),
    [](const ::testing::TestParamInfo<ForeignJournal>& info) { return info.param.name; });

// A journal whose header names another file (one that had the same number before it) is not put
// back into this one, and goes at the next exclusive lock.
TEST_F(SaveJournal, OfAnotherFileIsDropped) {
    if (!SaveKilled([] { return KillAtSystemCall(SYS_ftruncate); })) {
        GTEST_SKIP() << "cannot filter system calls here";
    }
    const std::vector<std::string> journals = Journals();
    ASSERT_EQ(journals.size(), 1U);
    // Another file in the torn one's place, under the journal's name for it.
    const std::string torn = Saved();
    const std::string other = dir_.File("other.ini");
    WriteBytes(other, torn);
    ASSERT_EQ(::rename(other.c_str(), path_.c_str()), 0);
    const struct stat info = StatOf(path_);
    std::string name(kJournalMark);
    name += (std::ostringstream() << std::hex << info.st_dev << '-' << info.st_ino).str();
    ASSERT_EQ(::rename(dir_.File(journals[0]).c_str(), dir_.File(name).c_str()), 0);

    Halvet doc;
    doc.Path(path_);
    ASSERT_TRUE(doc.Read());
    EXPECT_FALSE(doc.SaveBytes() == old_) << "another file's journal was put back";
    {
        HalvetLock lock;
        ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Exclusive), HalvetLock::Status::Held);
    }
    EXPECT_TRUE(Saved() == torn);
    EXPECT_EQ(Journals(), std::vector<std::string>{});
}

// No room for the journal: the save fails before it touches the file, and leaves no journal.
struct JournalFault {
    std::string name;
    long call;
    int sizeArgument;
    std::uint32_t low;
    std::uint32_t high;
};

void PrintTo(const JournalFault& c, std::ostream* os) { *os << c.name; }

class SaveJournalDiskFull : public SaveJournal,
                            public ::testing::WithParamInterface<JournalFault> {};

TEST_P(SaveJournalDiskFull, LeavesTheFileUntouched) {
    const JournalFault& fault = GetParam();
    const std::string verdict = RunInChild([&]() -> std::string {
        if (!FailSystemCall(fault.call, ENOSPC, fault.sizeArgument, fault.low, fault.high)) {
            return "skip";
        }
        if (doc_.Save()) {
            return "saved";
        }
        return doc_.LastError().reason == Halvet::Reason::DiskFull
                   ? ""
                   : std::string("another failure: ") + std::strerror(errno);
    });
    if (verdict == "skip") {
        GTEST_SKIP() << "cannot filter system calls here";
    }
    EXPECT_EQ(verdict, "");
    EXPECT_TRUE(Saved() == old_);
    EXPECT_EQ(EntriesOf(dir_.Path()), Files());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SaveJournalDiskFull,
    ::testing::Values(
        // Its space reserved (mode 0; the file's own reservation keeps its size, mode 1).
        JournalFault{"ReservingItsSpace", SYS_fallocate, 1, 0, 1},
        // A file system that reserves nothing fills up during the write.
        JournalFault{"WritingIt", SYS_pwrite64, 2, kPage, 0xffffffffU}),
    [](const ::testing::TestParamInfo<JournalFault>& info) { return info.param.name; });

}  // namespace
}  // namespace halvet::test
