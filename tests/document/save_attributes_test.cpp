// What a save keeps besides the bytes: extended attributes and the POSIX ACL, byte for byte, none
// that the folder would add, and the file written in place where the saver may not copy one; files
// of the kernel's that are never written; a folder the saver may not list, flushed all the same.

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "document_fixture.hpp"
#include "save_support.hpp"

namespace halvet::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOld = "; kept\r\n[old]\r\nk=1\r\n";
constexpr std::string_view kNew = "; kept\r\n[old]\r\nk=1\r\n\r\n[new]\r\nk=2\r\n";
constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr std::string_view kDefaultAcl = "system.posix_acl_default";

// An ACL as the kernel keeps it in its attribute: a version, then tag, permissions and id of each
// entry, little-endian, in the order of the tags.
std::string Acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string value;
    const auto put = [&](std::uint32_t number, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            value.push_back(static_cast<char>((number >> (8 * i)) & 0xFFU));
        }
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return value;
}

constexpr std::uint32_t kUserObj = 0x01;
constexpr std::uint32_t kUser = 0x02;
constexpr std::uint32_t kGroupObj = 0x04;
constexpr std::uint32_t kMask = 0x10;
constexpr std::uint32_t kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

// Every extended attribute of the file, by name.
std::map<std::string, std::string> AttributesOf(const std::string& path) {
    std::map<std::string, std::string> attributes;
    std::string names(::listxattr(path.c_str(), nullptr, 0) + 1, '\0');
    const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
        const std::string name(names.c_str() + at);
        std::string value(static_cast<std::size_t>(std::max<ssize_t>(
                              ::getxattr(path.c_str(), name.c_str(), nullptr, 0), 0)),
                          '\0');
        const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        attributes[name] = value;
        at += name.size() + 1;
    }
    return attributes;
}

bool Set(const std::string& path, std::string_view name, std::string_view value) {
    return ::setxattr(path.c_str(), std::string(name).c_str(), value.data(), value.size(), 0) == 0;
}

class SaveKeeps : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        Load(kOld);
        ASSERT_TRUE(doc_.SetValue("new", "k", "2"));
    }
};

TEST_F(SaveKeeps, ExtendedAttributesAndTheAcl) {
    const bool user = Set(path_, "user.halvet.note", std::string("a note\0with a NUL", 17));
    const bool acl = Set(path_, kAccessAcl,
                         Acl({{kUserObj, 6, kNoId},
                              {kUser, 4, 12345},
                              {kGroupObj, 4, kNoId},
                              {kMask, 4, kNoId},
                              {kOther, 0, kNoId}}));
    if (!user && !acl) {
        GTEST_SKIP() << "the file system here takes neither user attributes nor ACLs";
    }
    const auto before = AttributesOf(path_);
    const mode_t mode = StatOf(path_).st_mode;
    const ino_t inode = StatOf(path_).st_ino;
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
    EXPECT_NE(StatOf(path_).st_ino, inode) << "written in place";
    EXPECT_EQ(AttributesOf(path_), before);
    EXPECT_EQ(StatOf(path_).st_mode, mode);
    EXPECT_EQ(before.count(std::string(kAccessAcl)), acl ? 1U : 0U);
}

// A folder's default ACL gives every new file in it an ACL; the old file had none, so the
// replacement must not have one either, or the save would widen who may read it.
TEST_F(SaveKeeps, NoAclThatTheFolderWouldGiveTheNewFile) {
    if (!Set(dir_.Path().string(), kDefaultAcl,
             Acl({{kUserObj, 7, kNoId},
                  {kUser, 7, 12345},
                  {kGroupObj, 5, kNoId},
                  {kMask, 7, kNoId},
                  {kOther, 5, kNoId}}))) {
        GTEST_SKIP() << "the file system here takes no ACLs";
    }
    const auto before = AttributesOf(path_);
    ASSERT_EQ(before.count(std::string(kAccessAcl)), 0U);
    const mode_t mode = StatOf(path_).st_mode;
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(AttributesOf(path_), before);
    EXPECT_EQ(StatOf(path_).st_mode, mode);
}

// Only root may set attributes in the security namespace, so the owner of the file cannot give
// the replacement the one that root put on it: the file is written in place and keeps it.
TEST_F(SaveKeeps, AnAttributeTheSaverMayNotCopyByWritingInPlace) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to set an attribute that its owner may not";
    }
    if (!Set(path_, "security.halvet-test", "root's")) {
        GTEST_SKIP() << "the file system here takes no security attributes";
    }
    const uid_t owner = UnusedUid();
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(dir_.Path().c_str(), owner, owner), 0);
    ASSERT_EQ(::chown(path_.c_str(), owner, owner), 0);
    const auto before = AttributesOf(path_);
    const ino_t inode = StatOf(path_).st_ino;
    EXPECT_EQ(
        RunAs(owner, [&]() -> std::string { return doc_.Save() ? "" : "Save returned false"; }),
        "");
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(StatOf(path_).st_ino, inode);
    EXPECT_EQ(AttributesOf(path_), before);
    EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"settings.ini"});
}

// Writing /proc/self/comm renames the process; a save must not. In a child, so that a fault
// renames only the child.
TEST_F(SaveKeeps, AwayFromTheKernelsFiles) {
    EXPECT_EQ(RunInChild([&]() -> std::string {
                  const std::string before = ReadBytes("/proc/self/comm");
                  doc_.Path("/proc/self/comm");
                  if (doc_.Save()) {
                      return "Save returned true";
                  }
                  return ReadBytes("/proc/self/comm") == before ? "" : "the process was renamed";
              }),
              "");
}

// Only a want of right or of support sends the save to the in-place write, which a crash can tear;
// an attribute that fails to copy for any other reason (a full disk, an I/O error) fails the save,
// the file untouched.
TEST_F(SaveKeeps, AnAttributeThatFailsToCopyForAnotherReasonFailsTheSave) {
    if (!Set(path_, "user.halvet.note", "a note")) {
        GTEST_SKIP() << "the file system here takes no user attributes";
    }
    const ino_t inode = StatOf(path_).st_ino;
    for (const int error : {ENOSPC, EIO, EDQUOT}) {
        const std::string verdict = RunInChild([&]() -> std::string {
            if (!FailSystemCall(SYS_fsetxattr, error)) {
                return "skip: cannot filter system calls here";
            }
            return doc_.Save() ? "Save returned true" : "";
        });
        if (verdict.starts_with("skip: ")) {
            GTEST_SKIP() << verdict.substr(6);
        }
        EXPECT_EQ(verdict, "") << std::strerror(error);
        EXPECT_EQ(Saved(), kOld) << std::strerror(error);
        EXPECT_EQ(StatOf(path_).st_ino, inode);
        EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"settings.ini"});
    }
    // Not supported, as on a file system without user attributes: written in place.
    EXPECT_EQ(RunInChild([&]() -> std::string {
                  if (!FailSystemCall(SYS_fsetxattr, EOPNOTSUPP)) {
                      return "cannot filter system calls here";
                  }
                  return doc_.Save() ? "" : "Save returned false";
              }),
              "");
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(StatOf(path_).st_ino, inode);
}

// A folder its user may write but not list cannot be opened to flush it; the save flushes the
// whole file system instead, and says false when that fails.
TEST_F(SaveKeeps, TrueMeansOnDiskInAFolderTheSaverMayNotList) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to save as a user who may not list the folder";
    }
    const uid_t owner = UnusedUid();
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    const std::string folder = dir_.File("unlisted");
    fs::create_directories(folder);
    const std::string file = folder + "/settings.ini";
    WriteBytes(file, kOld);
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    doc_.Path(file);
    for (const bool failing : {false, true}) {
        const std::string verdict = RunAs(owner, [&]() -> std::string {
            if (failing && !FailSystemCall(SYS_syncfs, EIO)) {
                return "skip: cannot filter system calls here";
            }
            return doc_.Save() != failing ? "" : "Save gave the wrong answer";
        });
        if (verdict.starts_with("skip: ")) {
            GTEST_SKIP() << verdict.substr(6);
        }
        EXPECT_EQ(verdict, "") << (failing ? "with syncfs failing" : "");
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(ReadBytes(file), kNew);
}

}  // namespace
}  // namespace halvet::test
