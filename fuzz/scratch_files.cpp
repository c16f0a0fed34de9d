/*
 * Gives a fuzz run whole-file byte reads and writes, and a randomly named folder that lasts as
 * long as its ScratchFolder object: the constructor makes it, the destructor removes it with all
 * it holds. A file that cannot be opened reads as empty text, while a failed write or a missing
 * folder goes to Check.
 */
#include "scratch_files.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "fail.hpp"

namespace halvet::fuzz {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out.good(), "cannot write the input file");
}

ScratchFolder::ScratchFolder() {
    std::filesystem::path base = "/dev/shm";
    std::error_code error;
    if (const char* chosen = std::getenv("HALVET_FUZZ_DIR")) {
        base = chosen;
    } else if (!std::filesystem::is_directory(base, error)) {
        base = std::filesystem::temp_directory_path();
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
        const std::filesystem::path candidate = base / ("halvet-fuzz-" + std::to_string(random()));
        // False for a name already taken as well as for an error, so either way the next number is
        // tried.
        if (std::filesystem::create_directory(candidate, error)) {
            folder_ = candidate;
        }
    }
    Check(!folder_.empty(), "cannot make a scratch folder");
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace halvet::fuzz
