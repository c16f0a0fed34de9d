// Saves that cannot succeed: each returns false, leaves every file as it was, leaves no temporary
// file behind and keeps no descriptor open. Reads that cannot succeed keep no descriptor either.

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document_fixture.hpp"
#include "save_support.hpp"

namespace halvet::test {
namespace {

namespace fs = std::filesystem;

// Twenty bytes: a comment, one section and one key. ReadFault looks up [old] k and expects "1", so
// that pair must stay. The size matters too: the old file has to fit far below the 64 KiB file
// size limit and inside the 256k tmpfs used further down.
constexpr std::string_view kOld = "; kept\r\n[old]\r\nk=1\r\n";

// Every entry under a folder with what it holds: the bytes of a file, the target of a link.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // The map is keyed by path relative to root, so two snapshots compare equal whatever order the
    // walk took, and an extra temporary file shows up as an extra key. Mode, times and inode are
    // not recorded: a file replaced by another with the same bytes compares equal, which is why
    // SaveWriteFails checks the inode itself.
    std::map<std::string, std::string> entries;
    std::error_code error;
    // The error_code forms do not throw. A failed open or step turns the iterator into the end
    // iterator, so the walk stops and the map keeps what was collected up to then.
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().lexically_relative(root).string();
        // Links must be tested first, because is_directory and is_regular_file follow them: a link
        // to a folder would be recorded as a folder, and resolving the a.ini/b.ini loop would
        // throw.
        if (it->is_symlink()) {
            // read_symlink returns the stored target without resolving it, so dangling and looping
            // links can be recorded as well.
            entries[name] = "link to " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[name] = "folder";
        } else if (it->is_regular_file()) {
            entries[name] = "file: " + ReadBytes(it->path().string());
        } else {
            // A pipe ends up here and is not opened. Reading it like a file would block until some
            // process opened it for writing.
            entries[name] = "special file";
        }
    }
    return entries;
}

class SaveFails : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        Load(kOld);
        // Makes the document differ from the file on disk. Without this change a save that wrongly
        // went through could write the same bytes again, and the snapshots would not show it.
        ASSERT_TRUE(doc_.SetValue("new", "k", "2"));
    }

    // Loads a document large enough to pass any small limit.
    void LoadLarge() {
        // The document is read from a file of its own, which is removed again before a test takes
        // its snapshot. Pointing the document back at path_ afterwards leaves the small old file
        // there as the target of the large save. 360 kB is above both limits used below, 64 KiB
        // and 256 KiB; a smaller document could fit and make the save succeed.
        const std::string source = dir_.File("large-source.ini");
        WriteBytes(source, LargeSettings(400, 50, "new"));  // about 360 kB
        doc_.Path(source);
        ASSERT_TRUE(doc_.Read());
        ASSERT_EQ(::unlink(source.c_str()), 0);
        doc_.Path(path_);
    }

public:
    // Returns the reason to skip, or an empty text.
    std::string MakeUnwritable(const std::string& path) {
        // The lock is kept even when it reports a reason to skip, and it lasts as long as the
        // fixture, so the path is still locked while Save runs and the second snapshot is taken.
        // The method is public because the arrange lambdas are not members and reach it through a
        // SaveFails reference.
        locks_.push_back(std::make_unique<Unwritable>(path));
        return locks_.back()->SkipReason();
    }

protected:
    // Declared in the derived class, so the locks are destroyed before the base class members,
    // among them the temporary folder they refer to.
    std::vector<std::unique_ptr<Unwritable>> locks_;
};

struct FaultCase {
    std::string name;
    // Points the document at a Path that cannot be saved; returns the reason to skip, or "".
    std::function<std::string(SaveFails&, Halvet&, const TempDir&)> arrange;
};

// googletest finds this overload by argument-dependent lookup and prints the case name in
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SaveFault : public SaveFails, public ::testing::WithParamInterface<FaultCase> {
protected:
    void Arrange() {
        const std::string skip = GetParam().arrange(*this, doc_, dir_);
        if (!skip.empty()) {
            GTEST_SKIP() << skip;
        }
    }
};

TEST_P(SaveFault, ReturnsFalseAndChangesNothing) {
    Arrange();
    // GTEST_SKIP returns from the function it stands in, here Arrange, and not from the test.
    // Without this check the body would go on and expect a failure from a path that was not made
    // unsavable.
    if (IsSkipped()) {
        return;
    }
    // Taken after Arrange, so the links, folders and pipes a case creates belong to the expected
    // state and only what Save does can make a difference.
    const auto before = Snapshot(dir_.Path());
    const std::size_t descriptors = OpenDescriptorCount();

    EXPECT_FALSE(doc_.Save());
    EXPECT_EQ(Snapshot(dir_.Path()), before);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// Returns the path as text for use in Path; a folder that is already there is no error.
std::string Folder(const TempDir& dir, const std::string& name) {
    fs::create_directories(dir.Path() / name);
    return dir.File(name);
}

// Each case name becomes the suffix of a test name, so it must be unique and hold only letters,
// digits and underscores. A new case either points the document at a bad path, or keeps a good
// path and locks it through MakeUnwritable, passing on the reason to skip.
INSTANTIATE_TEST_SUITE_P(
    Faults, SaveFault,
    ::testing::Values(FaultCase{"emptyPath",
                                [](SaveFails&, Halvet& doc, const TempDir&) {
                                    doc.Path("");
                                    return std::string();
                                }},
                      FaultCase{"folderAsPath",
                                [](SaveFails&, Halvet& doc, const TempDir& dir) {
                                    doc.Path(Folder(dir, "folder.ini"));
                                    return std::string();
                                }},
                      FaultCase{"folderAsPathWithSlash",
                                [](SaveFails&, Halvet& doc, const TempDir& dir) {
                                    doc.Path(Folder(dir, "folder.ini") + "/");
                                    return std::string();
                                }},
                      FaultCase{"fileWithSlash",
                                [](SaveFails&, Halvet& doc, const TempDir& dir) {
                                    // The file exists, but a trailing slash asks for a folder. A
                                    // save that dropped the slash would succeed and fail this
                                    // case.
                                    doc.Path(dir.File("settings.ini") + "/");
                                    return std::string();
                                }},
                      FaultCase{"missingFolder",
                                [](SaveFails&, Halvet& doc, const TempDir& dir) {
                                    // Creating the missing folder is no way out for the save:
                                    // "absent" would then appear in the second snapshot.
                                    doc.Path(dir.File("absent/settings.ini"));
                                    return std::string();
                                }},
                      FaultCase{"fileAsFolder",
                                [](SaveFails&, Halvet& doc, const TempDir& dir) {
                                    doc.Path(dir.File("settings.ini") + "/inner.ini");
                                    return std::string();
                                }},
                      FaultCase{"danglingLinkIntoMissingFolder",
                                [](SaveFails&, Halvet& doc, const TempDir& dir) {
                                    // A relative target is resolved from the folder that holds the
                                    // link, so this one leads to "absent" inside the temporary
                                    // folder, which does not exist.
                                    fs::create_symlink("absent/settings.ini", dir.File("link.ini"));
                                    doc.Path(dir.File("link.ini"));
                                    return std::string();
                                }},
                      FaultCase{"linkLoop",
                                [](SaveFails&, Halvet& doc, const TempDir& dir) {
                                    fs::create_symlink("b.ini", dir.File("a.ini"));
                                    fs::create_symlink("a.ini", dir.File("b.ini"));
                                    doc.Path(dir.File("a.ini"));
                                    return std::string();
                                }},
                      FaultCase{"linkToFolder",
                                [](SaveFails&, Halvet& doc, const TempDir& dir) {
                                    Folder(dir, "folder");
                                    fs::create_symlink("folder", dir.File("link.ini"));
                                    doc.Path(dir.File("link.ini"));
                                    return std::string();
                                }},
                      FaultCase{"pipeWithoutReader",
                                [](SaveFails&, Halvet& doc, const TempDir& dir) {
                                    // Must fail at once rather than wait for a reader.
                                    EXPECT_EQ(::mkfifo(dir.File("pipe.ini").c_str(), 0600), 0);
                                    doc.Path(dir.File("pipe.ini"));
                                    return std::string();
                                }},
                      FaultCase{"unwritableFile",
                                [](SaveFails& test, Halvet&, const TempDir& dir) {
                                    return test.MakeUnwritable(dir.File("settings.ini"));
                                }},
                      FaultCase{"unwritableFileThroughLink",
                                [](SaveFails& test, Halvet& doc, const TempDir& dir) {
                                    fs::create_symlink("settings.ini", dir.File("link.ini"));
                                    doc.Path(dir.File("link.ini"));
                                    // The lock goes on the file behind the link, since permission
                                    // to write is decided by the target and not by the link.
                                    return test.MakeUnwritable(dir.File("settings.ini"));
                                }},
                      FaultCase{"unwritableFileInUnwritableFolder",
                                [](SaveFails& test, Halvet& doc, const TempDir& dir) {
                                    const std::string folder = Folder(dir, "locked");
                                    WriteBytes(folder + "/settings.ini", kOld);
                                    doc.Path(folder + "/settings.ini");
                                    std::string skip =
                                        test.MakeUnwritable(folder + "/settings.ini");
                                    // The order counts: the file is created while the folder still
                                    // accepts entries, then locked, and the folder is locked last.
                                    // If the file could not be locked, its reason is returned and
                                    // the folder is left alone.
                                    return skip.empty() ? test.MakeUnwritable(folder) : skip;
                                }},
                      FaultCase{"newFileInUnwritableFolder",
                                [](SaveFails& test, Halvet& doc, const TempDir& dir) {
                                    const std::string folder = Folder(dir, "locked");
                                    doc.Path(folder + "/settings.ini");
                                    // Only the folder is locked, because the file does not exist
                                    // yet and creating it needs write permission on the folder.
                                    return test.MakeUnwritable(folder);
                                }}),
    [](const auto& info) { return info.param.name; });

// Each Path is one that Read refuses; the earlier model stays and no descriptor stays open.
class ReadFault : public DocumentTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReadFault, ReturnsFalseAndKeepsNoDescriptor) {
    Load(kOld);
    fs::create_directories(dir_.Path() / "folder.ini");
    WriteBytes(dir_.File("empty.ini"), "");
    fs::create_symlink("absent.ini", dir_.File("dangling.ini"));
    // The empty parameter must stay an empty path; joined to the temporary folder it would name
    // that folder instead and test something else.
    doc_.Path(GetParam().empty() ? "" : dir_.File(GetParam()));
    const std::size_t descriptors = OpenDescriptorCount();

    EXPECT_FALSE(doc_.Read());
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(doc_.GetValue("old", "k"), "1");
}

// No name generator is given, so googletest numbers the cases: these paths hold dots and slashes,
// which test names may not contain.
INSTANTIATE_TEST_SUITE_P(Paths, ReadFault,
                         ::testing::Values("", "folder.ini", "empty.ini", "dangling.ini",
                                           "absent/settings.ini", "settings.ini/inner.ini"));

// The file-size limit would stop the first write that goes past it with SIGXFSZ, which kills the
// process unless it is ignored: the save sees the limit first and fails, the process alive.
class SaveOverFileSizeLimit : public SaveFails, public ::testing::WithParamInterface<bool> {};

TEST_P(SaveOverFileSizeLimit, ReturnsFalseAndKeepsTheOldFile) {
    const bool hardLinked = GetParam();  // written in place, not replaced
    LoadLarge();
    if (hardLinked) {
        ASSERT_EQ(::link(path_.c_str(), dir_.File("twin.ini").c_str()), 0);
    }
    const auto before = Snapshot(dir_.Path());

    // The callback reports by text: empty means passed, a "skip: " prefix means the environment
    // lacks something, and anything else is the failure. The limit is set inside it because an
    // unprivileged process cannot raise a lowered hard limit again, and the test process still has
    // files to write.
    const std::string verdict = RunInChild([&] {
        constexpr rlim_t kLimit = 64 << 10;
        const struct rlimit limit { kLimit, kLimit };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return std::string("skip: cannot set a file size limit");
        }
        errno = 0;
        const std::size_t descriptors = OpenDescriptorCount();
        if (doc_.Save()) {
            return std::string("Save returned true past the file size limit");
        }
        // errno is checked before the descriptors are counted, since counting makes calls of its
        // own that may overwrite it.
        if (errno != EFBIG) {
            return std::string("errno is not EFBIG but ") + std::strerror(errno);
        }
        return OpenDescriptorCount() == descriptors ? std::string()
                                                    : std::string("a descriptor was left open");
    });
    // "skip: " is six characters long, hence substr(6) to leave the bare reason.
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict.substr(6);
    }
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(Snapshot(dir_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveOverFileSizeLimit, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "inPlace" : "replacing"; });

// A write that fails after it began (here the second write, or the cut to the new length) leaves
// the file as it was: written in place, the old bytes are put back, and a new file that was to
// replace it goes. The file holds the old document, never a mix of both, and the error is the
// failed call's.
struct WriteFault {
    std::string name;
    // The system call's number, one of the SYS_ constants.
    long call;
    // Zero-based index of the argument that holds the size: in write(fd, buffer, count) the count
    // is argument 2.
    int sizeArgument;  // -1: every call
    // With high, bounds the sizes that are made to fail, so one write of a save can be hit while
    // others pass. Both are 0 where sizeArgument is -1.
    std::uint32_t low;
    std::uint32_t high;
    int sections;  // of the new document, 40 keys each: 1800 make about 1.4 MiB
    bool inPlace;  // a further hard link keeps the file from being replaced
};

void PrintTo(const WriteFault& c, std::ostream* os) { *os << c.name; }

class SaveWriteFails : public SaveFails, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(SaveWriteFails, LeavesTheOldBytes) {
    const WriteFault& fault = GetParam();
    const std::string source = dir_.File("large-source.ini");
    WriteBytes(source, LargeSettings(fault.sections, 40, "new"));
    doc_.Path(source);
    ASSERT_TRUE(doc_.Read());
    ASSERT_EQ(::unlink(source.c_str()), 0);
    // Longer than the new document.
    const std::string old = LargeSettings(fault.sections + 100, 40, "old!");
    // A hundred sections more than the new document, so a save in place has to cut off the rest of
    // the old one. That is the step the ftruncate case hits.
    WriteBytes(path_, old);
    std::vector<std::string> entries{"settings.ini"};
    if (fault.inPlace) {
        ASSERT_EQ(::link(path_.c_str(), dir_.File("twin.ini").c_str()), 0);
        entries.emplace_back("twin.ini");
    }
    doc_.Path(path_);
    // A rename over the path would bring a different inode, so an equal number afterwards shows
    // that the path still names the very same file.
    const ino_t inode = StatOf(path_).st_ino;

    // The fault is installed in the child, so the test process can still read and check the files
    // with working system calls. The return type is spelled out because the returns mix literals
    // and std::string.
    const std::string verdict = RunInChild([&]() -> std::string {
        if (!FailSystemCall(fault.call, EIO, fault.sizeArgument, fault.low, fault.high)) {
            return "skip: cannot filter system calls here";
        }
        if (doc_.Save()) {
            return "Save returned true";
        }
        // EIO is the injected error. Another value would mean that undoing the save had
        // overwritten the errno of the call that failed.
        return errno == EIO ? "" : std::string("errno is not EIO but ") + std::strerror(errno);
    });
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict.substr(6);
    }
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(StatOf(path_).st_ino, inode);
    const std::string now = Saved();
    // The sizes are compared first and the contents through a plain bool, because EXPECT_EQ on the
    // texts would print megabytes on a mismatch.
    EXPECT_EQ(now.size(), old.size());
    EXPECT_TRUE(now == old) << "the file holds neither the old document nor the new one";
    EXPECT_EQ(EntriesOf(dir_.Path()), entries);
}

// About 5.2 MiB: written a MiB at a time, the last write some 170 kB.
constexpr int kLargeSections = 7000;
// A full write is 1048576 bytes. The cases aimed at it use kMiB + 1 as the upper bound, so that
// exactly this size lies within the range.
constexpr std::uint32_t kMiB = 1U << 20U;

// With 1800 sections, about 1.4 MiB, the first write of 1 MiB is above the range of 64 to 900 KiB
// and passes; the remaining 0.4 MiB or so falls inside it and fails. With kLargeSections the same
// range catches only the last write of some 170 kB, while 900 KiB to 1 MiB catches the full ones.
// A change to the section counts or the write size means choosing these bounds anew.
INSTANTIATE_TEST_SUITE_P(
    Faults, SaveWriteFails,
    ::testing::Values(
        WriteFault{"secondWrite", SYS_write, 2, 64U << 10U, 900U << 10U, 1800, true},
        WriteFault{"cutToTheNewLength", SYS_ftruncate, -1, 0, 0, 1800, true},
        WriteFault{"sync", SYS_fsync, -1, 0, 0, 1800, true},
        WriteFault{"secondWriteReplacing", SYS_write, 2, 64U << 10U, 900U << 10U, 1800, false},
        WriteFault{"writeOfALargeFile", SYS_write, 2, 900U << 10U, kMiB + 1, kLargeSections, true},
        WriteFault{"lastWriteOfALargeFile", SYS_write, 2, 64U << 10U, 900U << 10U, kLargeSections,
                   true},
        WriteFault{"writeOfALargeFileReplacing", SYS_write, 2, 900U << 10U, kMiB + 1,
                   kLargeSections, false},
        WriteFault{"syncOfALargeFileReplacing", SYS_fsync, -1, 0, 0, kLargeSections, false}),
    [](const auto& info) { return info.param.name; });

// A small file system that fills up during the save.
class SaveOnFullDisk : public SaveFails, public ::testing::WithParamInterface<bool> {};

TEST_P(SaveOnFullDisk, ReturnsFalseKeepsTheOldFileAndFreesTheSpace) {
    const bool hardLinked = GetParam();
    LoadLarge();
    const std::string disk = dir_.File("disk");
    fs::create_directories(disk);

    // The tmpfs is mounted inside the callback, so everything on it is checked there too. Failures
    // are gathered in one text, so a single run reports each broken promise and not just the
    // first.
    const std::string verdict = RunWithOwnMounts([&]() -> std::string {
        if (::mount("halvet-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
            return "skip: cannot mount a small tmpfs";
        }
        const std::string file = disk + "/settings.ini";
        WriteBytes(file, kOld);
        // The twin has to be on the tmpfs as well, since a hard link cannot cross file systems.
        if (hardLinked && ::link(file.c_str(), (disk + "/twin.ini").c_str()) != 0) {
            return "cannot make a hard link";
        }
        const auto before = Snapshot(disk);
        const std::size_t descriptors = OpenDescriptorCount();
        doc_.Path(file);
        std::string failures;
        if (doc_.Save()) {
            failures += "Save returned true on a full disk; ";
        }
        if (Snapshot(disk) != before) {
            failures += "the folder changed: the old file or a temporary file; ";
        }
        if (OpenDescriptorCount() != descriptors) {
            failures += "a descriptor was left open; ";
        }
        // Nothing of the failed save may still take up space.
        Halvet small;
        small.Path(file);
        // This document was given a path but read nothing, so its save replaces the old content
        // and the file must hold exactly its one section. It comes after the snapshot comparison
        // because it changes the folder.
        if (!small.SetValue("s", "k", "v") || !small.Save() ||
            ReadBytes(file) != "[s]\r\nk=v\r\n") {
            failures += "a small save after the failed one did not succeed; ";
        }
        return failures;
    });
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict.substr(6);
    }
    EXPECT_EQ(verdict, "");
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveOnFullDisk, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "inPlace" : "replacing"; });

// A read-only mount refuses the file and the folder alike, to root as well.
TEST_F(SaveFails, OnReadOnlyMount) {
    const std::string folder = dir_.File("mounted");
    fs::create_directories(folder);
    const std::string file = folder + "/settings.ini";
    WriteBytes(file, kOld);
    doc_.Path(file);
    const auto before = Snapshot(dir_.Path());

    const std::string verdict = RunWithOwnMounts([&]() -> std::string {
        // Two calls are needed: Linux ignores MS_RDONLY when a bind mount is first made. Binding
        // the folder onto itself gives it a mount of its own, and the remount then makes just that
        // mount read-only.
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0) {
            return "skip: cannot make a read-only bind mount";
        }
        const std::size_t descriptors = OpenDescriptorCount();
        if (doc_.Save()) {
            return "Save returned true on a read-only mount";
        }
        return OpenDescriptorCount() == descriptors ? "" : "a descriptor was left open";
    });
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict.substr(6);
    }
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(Snapshot(dir_.Path()), before);
}

}  // namespace
}  // namespace halvet::test
