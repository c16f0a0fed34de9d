// A save that cannot list its folder for the temporaries that killed saves left (fdopendir fails,
// as when memory runs out) saves all the same and keeps no descriptor open. fdopendir is replaced
// here, so this is a program of its own.

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <halvet/halvet.hpp>

#include "temp_dir.hpp"

namespace {

std::atomic<bool> failListing{false};

}  // namespace

extern "C" DIR* fdopendir(int fd) {
    if (failListing) {
        errno = ENOMEM;
        return nullptr;
    }
    using Real = DIR* (*)(int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fdopendir"));
    return real(fd);
}

namespace halvet::test {
namespace {

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST(FolderListingFault, LeavesNoDescriptorOpen) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    WriteBytes(path, "[s]\nk=v\n");
    Halvet doc;
    doc.Path(path);
    ASSERT_TRUE(doc.Read());
    ASSERT_TRUE(doc.SetValue("s", "k", "0"));
    ASSERT_TRUE(doc.Save());  // whatever a first save sets up for good
    const std::size_t before = OpenDescriptors();
    failListing = true;
    for (int save = 1; save <= 3; ++save) {
        ASSERT_TRUE(doc.SetValue("s", "k", std::to_string(save)));
        EXPECT_TRUE(doc.Save());
    }
    failListing = false;
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(ReadBytes(path), "[s]\nk=3\n");
}

}  // namespace
}  // namespace halvet::test
