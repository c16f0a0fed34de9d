#pragma once

// What the tool asks of the operating system besides the class: the words for an error, and
// standard streams that pass bytes through unchanged.

#include <string>

namespace halvet::cli {

// The text of a system's error number (errno, or GetLastError on Windows) in the system's words.
std::string SystemErrorText(int error);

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
