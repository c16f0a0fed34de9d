#include <filesystem>
#include <string>
#include <system_error>

#include "unified_diff.hpp"

namespace halvet::cli {

namespace {

std::filesystem::path PathOf(const std::string& utf8) {
    return {std::u8string(utf8.begin(), utf8.end())};
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

// Whether a relative path stays in its folder: no ".." leads out of it.
bool StaysInside(const std::filesystem::path& relative) {
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

bool DiffName(const std::string& file, std::string& name, std::string& why) {
    const std::filesystem::path given = PathOf(file);
    // A relative path that stays inside the folder is the name as it is, links and all.
    if (given.is_relative() && !given.has_root_name()) {
        const std::filesystem::path normal = given.lexically_normal();
        if (StaysInside(normal) && normal != ".") {
            name = Utf8Of(normal);
            return true;
        }
    }
    // Otherwise its folder, its links followed, must lie in the current folder.
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const std::filesystem::path whole = error ? given : std::filesystem::absolute(given, error);
    const std::filesystem::path leaf = whole.lexically_normal().filename();
    std::filesystem::path inside;
    if (!error && !leaf.empty() && leaf != "." && leaf != "..") {
        const std::filesystem::path folder =
            std::filesystem::weakly_canonical(whole.lexically_normal().parent_path(), error);
        const std::filesystem::path base = std::filesystem::weakly_canonical(here, error);
        if (!error) {
            inside = folder.lexically_relative(base);
        }
    }
    if (error || inside.empty() || (inside != "." && !StaysInside(inside))) {
        why =
            "--diff names FILE from the current folder, where patch -p1 and git apply run, and "
            "FILE lies outside it (cd to a folder above it)";
        return false;
    }
    name = Utf8Of(inside == "." ? leaf : inside / leaf);
    return true;
}

}  // namespace halvet::cli
