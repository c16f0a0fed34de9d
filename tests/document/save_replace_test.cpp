// Where a save puts the new bytes: a fresh file renamed over the old one, the file a symbolic link
// points to, the shared file of hard links, and what the new file keeps of the old one.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document_fixture.hpp"
#include "save_support.hpp"

namespace halvet::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOld = "; kept\r\n[old]\r\nk=1\r\n";
constexpr std::string_view kNew = "; kept\r\n[old]\r\nk=1\r\n\r\n[new]\r\nk=2\r\n";

class SaveReplaces : public DocumentTest {
protected:
    // Loads the old text from the given file and edits the model, so that a save writes kNew.
    void LoadAndEdit(const std::string& from) {
        WriteBytes(from, kOld);
        doc_.Path(from);
        ASSERT_TRUE(doc_.Read());
        ASSERT_TRUE(doc_.SetValue("new", "k", "2"));
        doc_.Path(path_);
    }
};

TEST_F(SaveReplaces, RenamesAFreshFileOverTheOld) {
    LoadAndEdit(path_);
    const ino_t before = StatOf(path_).st_ino;
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
    EXPECT_NE(StatOf(path_).st_ino, before) << "written in place";
    EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"settings.ini"});
}

TEST_F(SaveReplaces, CreatesAMissingFile) {
    LoadAndEdit(dir_.File("source.ini"));
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"settings.ini", "source.ini"}));
}

class SaveKeepsMode : public SaveReplaces, public ::testing::WithParamInterface<mode_t> {};

TEST_P(SaveKeepsMode, OfTheOldFile) {
    LoadAndEdit(path_);
    ASSERT_EQ(::chmod(path_.c_str(), GetParam()), 0);
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(StatOf(path_).st_mode & 07777U, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveKeepsMode,
                         ::testing::Values(0600, 0640, 0604, 0664, 0755, 02750, 0700));

class SaveNewFileMode : public SaveReplaces,
                        public ::testing::WithParamInterface<std::pair<mode_t, mode_t>> {};

TEST_P(SaveNewFileMode, Is0666LessTheUmask) {
    LoadAndEdit(dir_.File("source.ini"));
    const mode_t previous = ::umask(GetParam().first);
    const bool saved = doc_.Save();
    ::umask(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(StatOf(path_).st_mode & 07777U, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Umasks, SaveNewFileMode,
                         ::testing::Values(std::pair<mode_t, mode_t>{022, 0644},
                                           std::pair<mode_t, mode_t>{077, 0600},
                                           std::pair<mode_t, mode_t>{002, 0664},
                                           std::pair<mode_t, mode_t>{0, 0666}));

TEST_F(SaveReplaces, KeepsOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another owner, which this test needs";
    }
    LoadAndEdit(path_);
    constexpr uid_t kOwner = kNobody;
    constexpr gid_t kGroup = 65533;
    ASSERT_EQ(::chown(path_.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 04640), 0);  // chown cleared the set-user bit; set it anew
    ASSERT_TRUE(doc_.Save());
    const struct stat after = StatOf(path_);
    EXPECT_EQ(after.st_uid, kOwner);
    EXPECT_EQ(after.st_gid, kGroup);
    EXPECT_EQ(after.st_mode & 07777U, 04640U);
    EXPECT_EQ(Saved(), kNew);
}

// A member of the file's group may write it and may make files in the group's folder, but may not
// give a new file to the owner: the save writes in place, and the owner can still read the file.
TEST_F(SaveReplaces, MemberOfTheGroupWritesInPlaceAndKeepsOwnerGroupAndMode) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to save as a member of another user's group";
    }
    const uid_t owner = UnusedUid();
    const uid_t member = owner + 1;
    const gid_t group = owner + 2;
    const std::string folder = dir_.File("team");
    fs::create_directories(folder);
    const std::string file = folder + "/settings.ini";
    LoadAndEdit(file);
    doc_.Path(file);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    const ino_t before = StatOf(file).st_ino;

    EXPECT_EQ(RunInChild([&]() -> std::string {
                  const std::array<gid_t, 1> groups{group};
                  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(member) != 0 ||
                      ::setuid(member) != 0) {
                      return "cannot become a member of the group";
                  }
                  return doc_.Save() ? "" : "Save returned false";
              }),
              "");
    const struct stat after = StatOf(file);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777U, 0660U);
    EXPECT_EQ(after.st_ino, before);
    EXPECT_EQ(ReadBytes(file), kNew);
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(RunAs(owner,
                    [&]() -> std::string {
                        Halvet reader;
                        reader.Path(file);
                        return reader.Read() && reader.GetValue("new", "k") == "2"
                                   ? ""
                                   : "the owner cannot read the saved file";
                    }),
              "");
}

// The Path is a link in one folder; the file it leads to lives in another, maybe through more
// links, and is the one replaced.
struct LinkCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link path -> what it holds
    std::string file;                                        // where the bytes must land
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class SaveThroughLink : public SaveReplaces, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SaveThroughLink, ReplacesTheFileAndKeepsTheLinks) {
    const LinkCase& c = GetParam();
    fs::create_directories(dir_.Path() / "here");
    fs::create_directories(dir_.Path() / "there");
    const auto at = [&](const std::string& relative) { return (dir_.Path() / relative).string(); };
    for (const auto& [link, target] : c.links) {
        const std::string holds = target.starts_with("/") ? at(target.substr(1)) : target;
        fs::create_symlink(holds, at(link));
    }
    LoadAndEdit(at(c.file));
    doc_.Path(at(c.links.front().first));

    const std::vector<std::string> here = EntriesOf(dir_.Path() / "here");
    const std::vector<std::string> there = EntriesOf(dir_.Path() / "there");

    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(ReadBytes(at(c.file)), kNew);
    for (const auto& [link, target] : c.links) {
        EXPECT_TRUE(fs::is_symlink(at(link))) << link << " is no longer a link";
    }
    EXPECT_EQ(EntriesOf(dir_.Path() / "here"), here);
    EXPECT_EQ(EntriesOf(dir_.Path() / "there"), there);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SaveThroughLink,
    ::testing::Values(
        LinkCase{"relative", {{"here/link.ini", "../there/real.ini"}}, "there/real.ini"},
        LinkCase{"absolute", {{"here/link.ini", "/there/real.ini"}}, "there/real.ini"},
        LinkCase{"chain",
                 {{"here/link.ini", "second.ini"}, {"here/second.ini", "../there/real.ini"}},
                 "there/real.ini"},
        LinkCase{"sameFolder", {{"here/link.ini", "real.ini"}}, "here/real.ini"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SaveReplaces, DanglingLinkCreatesTheFileItNames) {
    LoadAndEdit(dir_.File("source.ini"));
    fs::create_directories(dir_.Path() / "there");
    fs::create_symlink("there/absent.ini", path_);
    ASSERT_TRUE(doc_.Save());
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(ReadBytes(dir_.File("there/absent.ini")), kNew);
    EXPECT_EQ(EntriesOf(dir_.Path() / "there"), std::vector<std::string>{"absent.ini"});
}

// A replacement would cut the other name off the new content; the shared file is written in
// place, also when the new content is shorter than the old.
TEST_F(SaveReplaces, HardLinkedFileIsWrittenInPlace) {
    const std::string twin = dir_.File("twin.ini");
    LoadAndEdit(path_);
    WriteBytes(path_, std::string(100000, ';'));
    ASSERT_EQ(::link(path_.c_str(), twin.c_str()), 0);
    const ino_t before = StatOf(path_).st_ino;

    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(ReadBytes(twin), kNew);
    EXPECT_EQ(StatOf(path_).st_ino, before);
    EXPECT_EQ(StatOf(path_).st_nlink, 2U);
    EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"settings.ini", "twin.ini"}));
}

// A pipe (like a device) is no settings file: it is neither written to nor replaced by a plain
// file, also when a reader waits at it.
TEST_F(SaveReplaces, PipeIsRefusedAndStaysAPipe) {
    LoadAndEdit(dir_.File("source.ini"));
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    errno = 0;
    EXPECT_FALSE(doc_.Save());
    EXPECT_EQ(errno, ENXIO) << std::strerror(errno);
    std::string received(kNew.size() + 1, '\0');
    EXPECT_LE(::read(reader, received.data(), received.size()), 0) << "written to the pipe";
    ::close(reader);
    EXPECT_TRUE(S_ISFIFO(StatOf(path_).st_mode));
    EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"settings.ini", "source.ini"}));
}

TEST_F(SaveReplaces, FolderThatRefusesNewFilesGetsTheFileWrittenInPlace) {
    const std::string folder = dir_.File("locked");
    fs::create_directories(folder);
    const std::string file = folder + "/settings.ini";
    LoadAndEdit(file);
    doc_.Path(file);
    const ino_t before = StatOf(file).st_ino;
    const Unwritable locked(folder);
    if (!locked.SkipReason().empty()) {
        GTEST_SKIP() << locked.SkipReason();
    }

    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(ReadBytes(file), kNew);
    EXPECT_EQ(StatOf(file).st_ino, before);
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"settings.ini"});
}

// A file mounted over another, as containers mount settings files, cannot be renamed over.
TEST_F(SaveReplaces, MountedFileIsWrittenInPlace) {
    const std::string mounted = dir_.File("mounted.ini");
    LoadAndEdit(dir_.File("source.ini"));
    WriteBytes(path_, "");
    WriteBytes(mounted, kOld);

    const std::string verdict = RunWithOwnMounts([&]() -> std::string {
        if (::mount(mounted.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return "skip: cannot bind-mount a file";
        }
        if (!doc_.Save()) {
            return "Save returned false";
        }
        return ReadBytes(path_) == kNew ? "" : "the mounted file did not get the new content";
    });
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict.substr(6);
    }
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(ReadBytes(mounted), kNew);
    EXPECT_EQ(ReadBytes(path_), "");
    EXPECT_EQ(EntriesOf(dir_.Path()),
              (std::vector<std::string>{"mounted.ini", "settings.ini", "source.ini"}));
}

// In a shared sticky folder such as /tmp, a user may write another's file but not rename over it:
// the save falls back to writing in place, and the file keeps its owner.
TEST_F(SaveReplaces, StickyFolderOfAnotherUserGetsTheFileWrittenInPlace) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to save as another user into root's sticky folder";
    }
    const std::string folder = dir_.File("shared");
    fs::create_directories(folder);
    const std::string file = folder + "/settings.ini";
    LoadAndEdit(file);
    doc_.Path(file);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    const ino_t before = StatOf(file).st_ino;

    const std::string verdict =
        RunAs(kNobody, [&]() -> std::string { return doc_.Save() ? "" : "Save returned false"; });
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(ReadBytes(file), kNew);
    EXPECT_EQ(StatOf(file).st_ino, before);
    EXPECT_EQ(StatOf(file).st_uid, 0U);
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"settings.ini"});
}

}  // namespace
}  // namespace halvet::test
