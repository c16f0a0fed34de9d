#pragma once

// What the tool asks of the operating system besides the class: the kind of a path, the reason a
// call failed, and standard streams that pass bytes through unchanged.

#include <cstdint>
#include <string>

namespace halvet::cli {

enum class PathKind { Missing, Folder, RegularFile, Other, Unknown };

struct PathStatus {
    PathKind kind = PathKind::Unknown;
    std::uint64_t size = 0;  // of a regular file
    int error = 0;           // the system's error code when kind is Missing or Unknown
};

// What path names, links followed. Missing also when a folder on the way is missing.
PathStatus StatusOf(const std::string& path);

// 0 when the file at path may be opened for reading, otherwise the system's error code.
int ErrorOpeningToRead(const std::string& path);

// The error code the last failed system call left (errno, or GetLastError on Windows), and its
// text in the system's words; 0 and clearing it come before a call that may fail.
int LastSystemError();
void ClearSystemError();
std::string SystemErrorText(int error);
bool IsAccessDenied(int error);

// How this system's text files end their lines: the end of the lines of a file the tool makes.
#ifdef _WIN32
constexpr bool kTextFilesEndInCrLf = true;
#else
constexpr bool kTextFilesEndInCrLf = false;
#endif

// Makes standard input, standard output and standard error pass bytes as they are, and a console
// show UTF-8.
void PrepareStandardStreams();

}  // namespace halvet::cli
