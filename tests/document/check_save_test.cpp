// CheckSave against Save on one object: where Save fails before it writes, CheckSave fails first
// with the same error and touches nothing; where Save works, CheckSave says so.

#include <gtest/gtest.h>

#include <filesystem>
#include <halvet/halvet.hpp>
#include <string>

#include "temp_dir.hpp"

namespace halvet::test {
namespace {

class CheckSaveTest : public ::testing::Test {
protected:
    // An edited document for path, not yet saved.
    static Halvet EditedFor(const std::string& path) {
        Halvet doc;
        doc.Path(path);
        EXPECT_TRUE(doc.SetValue("s", "k", "v"));
        return doc;
    }

    // CheckSave, then Save: the same verdict and error, and nothing written by the check.
    static void ExpectSameAsSave(Halvet& doc, bool works) {
        const bool existed = std::filesystem::is_regular_file(FsPath(doc.Path()));
        const std::string before = existed ? ReadBytes(doc.Path()) : "";
        EXPECT_EQ(doc.CheckSave(), works);
        const Halvet::Error checked = doc.LastError();
        EXPECT_EQ(std::filesystem::is_regular_file(FsPath(doc.Path())), existed)
            << "the check made FILE";
        if (existed) {
            EXPECT_EQ(ReadBytes(doc.Path()), before) << "the check wrote FILE";
        }
        EXPECT_EQ(doc.Save(), works);
        EXPECT_EQ(doc.LastError(), checked);
    }

    TempDir dir_;
};

TEST_F(CheckSaveTest, NewFileInAFolderThatIsThere) {
    Halvet doc = EditedFor(dir_.File("new.ini"));
    ExpectSameAsSave(doc, true);
    EXPECT_EQ(ReadBytes(dir_.File("new.ini")), "[s]\r\nk=v\r\n");
}

TEST_F(CheckSaveTest, MissingFolder) {
    Halvet doc = EditedFor(dir_.File("no/new.ini"));
    ExpectSameAsSave(doc, false);
    EXPECT_EQ(doc.LastError().reason, Halvet::Reason::Missing);
}

TEST_F(CheckSaveTest, Folder) {
    Halvet doc = EditedFor(dir_.File(""));
    ExpectSameAsSave(doc, false);
    // Windows takes a path that ends in a separator for no file's name at all.
#ifdef _WIN32
    EXPECT_EQ(doc.LastError().reason, Halvet::Reason::Missing);
#else
    EXPECT_EQ(doc.LastError().reason, Halvet::Reason::Folder);
#endif
}

// Save runs under this process's locks: an exclusive one covers it, a shared one stops it.
TEST_F(CheckSaveTest, UnderThisProcesssLocks) {
    const std::string path = dir_.File("held.ini");
    WriteBytes(path, "[s]\nk=old\n");
    for (const HalvetLock::Kind kind : {HalvetLock::Kind::Exclusive, HalvetLock::Kind::Shared}) {
        HalvetLock lock;
        ASSERT_EQ(lock.Lock(path, kind), HalvetLock::Status::Held);
        Halvet doc;
        doc.Path(path);
        ASSERT_TRUE(doc.Read());
        ASSERT_TRUE(doc.SetValue("s", "k", "new"));
        const bool exclusive = kind == HalvetLock::Kind::Exclusive;
        ExpectSameAsSave(doc, exclusive);
        if (!exclusive) {
            EXPECT_EQ(doc.LastError().reason, Halvet::Reason::OwnLock);
        }
    }
}

}  // namespace
}  // namespace halvet::test
