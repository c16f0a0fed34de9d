#pragma once

// A fresh temporary folder per test, and raw byte access to the files in it.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace halvet::test {

// Paths as the class takes them, in UTF-8. std::filesystem reads a plain string in another code
// page on Windows.
inline std::filesystem::path FsPath(std::string_view utf8) {
    return {std::u8string(utf8.begin(), utf8.end())};
}

inline std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Where scratch folders go. Most tests save thousands of times and every save syncs, which a file
// system in memory (/dev/shm) makes cheap; the save tests are built with HALVET_TEST_ON_DISK and
// see how a file system on a disk behaves instead. TMPDIR, when set, wins. Windows names its own
// folder in TMP, which temp_directory_path reads.
inline std::filesystem::path ScratchBase() {
#ifndef _WIN32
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
#endif
    return std::filesystem::temp_directory_path();
}

class TempDir {
public:
    TempDir() {
        const std::filesystem::path base = ScratchBase();
        std::random_device random;
        constexpr int kAttempts = 100;
        for (int attempt = 0; attempt < kAttempts && path_.empty(); ++attempt) {
            std::filesystem::path candidate = base / ("halvet-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
                path_ = std::move(candidate);
            }
        }
        if (path_.empty()) {
            ADD_FAILURE() << "cannot make a temporary folder in " << base;
        }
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
    [[nodiscard]] std::string File(std::string_view name) const {
        return Utf8(path_ / FsPath(name));
    }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Makes the file size bytes long by writing a NUL as its last byte, so that a file system that has
// them leaves a hole before it. std::filesystem::resize_file stops at 2 GiB with MinGW.
inline void ExtendSparsely(const std::string& path, std::uint64_t size) {
    std::fstream file(FsPath(path), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(size - 1));
    file.put('\0');
    file.close();
    ASSERT_FALSE(file.fail()) << "cannot make " << path << " " << size << " bytes long";
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace halvet::test
