#pragma once

// A fresh temporary folder per test, and raw byte access to the files in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace halvet::test {

// Where scratch folders go. Most tests save thousands of times and every save syncs, which a file
// system in memory (/dev/shm) makes cheap; the save tests are built with HALVET_TEST_ON_DISK and
// see how a file system on a disk behaves instead. TMPDIR, when set, wins.
inline std::filesystem::path ScratchBase() {
    if (const char* chosen = std::getenv("TMPDIR"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
#ifdef HALVET_TEST_ON_DISK
    constexpr std::array kCandidates{"/var/tmp", "/tmp"};
#else
    constexpr std::array kCandidates{"/dev/shm"};
#endif
    for (const char* candidate : kCandidates) {
        if (::access(candidate, W_OK | X_OK) == 0) {
            return candidate;
        }
    }
    return std::filesystem::temp_directory_path();
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (ScratchBase() / "halvet-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder";
        }
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::string File(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace halvet::test
