// The file every run reads and saves, and the plain reads and writes of it beside the class's.

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace halvet::fuzz {

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);

// A folder of its own for the file, removed when the fuzzer exits. Saving syncs to disk; a
// memory-backed folder keeps that cheap.
class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder(ScratchFolder&&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder();

    [[nodiscard]] std::string File() const { return (folder_ / "settings.ini").string(); }

private:
    std::filesystem::path folder_;
};

}  // namespace halvet::fuzz
