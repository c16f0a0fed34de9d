#pragma once

// Runs the built halvet program as a child process and captures its stdout, stderr and exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "temp_dir.hpp"

namespace halvet::test {

struct ToolRun {
    int status = -1;  // the exit status; 128 + the signal when a signal ended the program
    std::string out;
    std::string err;
};

inline void PrintTo(const ToolRun& run, std::ostream* os) {
    *os << "status " << run.status << ", stdout \"" << run.out << "\", stderr \"" << run.err << '"';
}

// Runs the tool with args. With stdoutPath, stdout goes to that file instead of being captured;
// with stdinPath, stdin comes from that file.
ToolRun RunTool(const std::vector<std::string>& args, const char* stdoutPath = nullptr,
                const char* stdinPath = nullptr);

// A test with a settings file, not yet written, in a fresh temporary folder.
class ToolTest : public ::testing::Test {
protected:
    // Runs the tool; every argument "FILE" stands for the settings file's path.
    ToolRun Run(std::vector<std::string> args) const {
        std::replace(args.begin(), args.end(), std::string("FILE"), file_);
        return RunTool(args);
    }

    // Runs the tool with input on its standard input.
    ToolRun RunWithInput(std::vector<std::string> args, std::string_view input) const {
        const std::string inputFile = dir_.File("input.ini");
        WriteBytes(inputFile, input);
        std::replace(args.begin(), args.end(), std::string("FILE"), file_);
        return RunTool(args, nullptr, inputFile.c_str());
    }

    void Write(std::string_view bytes) const { WriteBytes(file_, bytes); }
    [[nodiscard]] std::string Saved() const { return ReadBytes(file_); }

    TempDir dir_;
    std::string file_ = dir_.File("settings.ini");
};

// Runs the tool in folder while it lives, as scripts run it where their files are: --diff names
// FILE from there.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    ~InFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

// How this system words the failures of the file tests, and the names they need.
struct SystemTexts {
    std::string noSuchFile;    // the reason given for a FILE that does not exist
    std::string noSuchFolder;  // for a FILE in a folder that does not exist
    std::string throughAFile;  // for a FILE whose path goes on below a file
    std::string device;        // a device's path
    std::string separator;     // of the parts of a path
};
SystemTexts TextsOfThisSystem();

// How the lines of a file that the tool makes end: as this system's text files end them.
#ifdef _WIN32
constexpr std::string_view kNewLine = "\r\n";
#else
constexpr std::string_view kNewLine = "\n";
#endif

// Every command once, set included.
inline const std::vector<std::vector<std::string>> kEveryCommand{
    {"sections"},           {"keys", "s"},     {"count"},
    {"count", "s"},         {"get", "s", "k"}, {"get", "s", "k", "d"},
    {"set", "s", "k", "w"}, {"delete", "s"},   {"delete", "s", "k"}};

// A command line of the tool on file.
inline std::vector<std::string> On(const std::string& file, std::vector<std::string> command) {
    command.insert(command.begin(), file);
    return command;
}

// A failure: the status, nothing on stdout, and exactly one line on stderr from the program.
inline void ExpectFailure(const ToolRun& run, int status) {
    EXPECT_EQ(run.status, status) << ::testing::PrintToString(run);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("halvet: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// A success: status 0, that output, and nothing on stderr.
inline void ExpectSuccess(const ToolRun& run, std::string_view out) {
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
}

}  // namespace halvet::test
