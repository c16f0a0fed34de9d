// Symbolic links in a shared sticky folder such as /tmp: one that another user planted is not
// followed, whatever the system's own protected-links setting, so that a save as root cannot be
// led onto root's files; the links that the kernel's rule allows still are.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "document_fixture.hpp"
#include "save_support.hpp"

namespace halvet::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSecret = "; root's own\r\n[secret]\r\nk=1\r\n";

struct LinkCase {
    std::string name;
    mode_t folderMode;
    bool folderOfTheOther;  // the shared folder belongs to the other user
    bool linkOfTheOther;    // the link belongs to the other user, else to root
    bool toAFolder;         // the link stands for a folder on the way, else for the file
    bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedLink : public DocumentTest, public ::testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to plant a link as another user in root's folder";
        }
        if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
            GTEST_SKIP() << barred;
        }
        other_ = UnusedUid();
    }

    // A link made by a child process that runs as the other user, or by root and given away
    // where the folder lets only root make it.
    void Plant(const std::string& link, const std::string& target, bool byTheOther,
               mode_t folderMode) const {
        if (byTheOther && (folderMode & S_IWOTH) != 0) {
            EXPECT_EQ(
                RunAs(other_,
                      [&]() -> std::string {
                          return ::symlink(target.c_str(), link.c_str()) == 0 ? "" : "cannot plant";
                      }),
                "");
            return;
        }
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        if (byTheOther) {
            ASSERT_EQ(::lchown(link.c_str(), other_, other_), 0);
        }
    }

    uid_t other_ = 0;
    PlantingGround ground_{dir_.Path(), kSecret};
    const std::string& private_ = ground_.privateFolder;
    const std::string& secret_ = ground_.secret;
    const std::string& shared_ = ground_.shared;
};

TEST_P(PlantedLink, IsFollowedOnlyWhereTheProtectedLinksRuleAllows) {
    const LinkCase& c = GetParam();
    if (c.folderOfTheOther) {
        ASSERT_EQ(::chown(shared_.c_str(), other_, other_), 0);
    }
    ASSERT_EQ(::chmod(shared_.c_str(), c.folderMode), 0);
    const std::string link = shared_ + (c.toAFolder ? "/sub" : "/settings.ini");
    Plant(link, c.toAFolder ? private_ : secret_, c.linkOfTheOther, c.folderMode);
    doc_.Path(c.toAFolder ? link + "/settings.ini" : link);

    errno = 0;
    EXPECT_EQ(doc_.Read(), c.followed);
    if (!c.followed) {
        EXPECT_EQ(errno, EACCES);
    }
    ASSERT_TRUE(doc_.SetValue("new", "k", "2"));
    EXPECT_EQ(doc_.Save(), c.followed);
    EXPECT_EQ(ReadBytes(secret_),
              c.followed ? std::string(kSecret) + "\r\n[new]\r\nk=2\r\n" : std::string(kSecret));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(EntriesOf(private_), std::vector<std::string>{"settings.ini"});

    HalvetLock lock;
    EXPECT_EQ(lock.Lock(doc_.Path(), HalvetLock::Kind::Exclusive) == HalvetLock::Status::Held,
              c.followed);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PlantedLink,
    ::testing::Values(
        LinkCase{"OtherUsersLinkInAStickyWorldWritableFolder", 01777, false, true, false, false},
        LinkCase{"OtherUsersLinkToAFolderOnTheWay", 01777, false, true, true, false},
        LinkCase{"OwnLinkInAStickyWorldWritableFolder", 01777, false, false, false, true},
        LinkCase{"FolderOwnersLink", 01777, true, true, false, true},
        LinkCase{"OtherUsersLinkInAFolderThatIsNotSticky", 0777, false, true, false, true},
        LinkCase{"OtherUsersLinkInAStickyFolderOnlyItsGroupWrites", 01775, false, true, false,
                 true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halvet::test
