#pragma once

// Table tests of the tool: one row a run, with the settings file before it, the command line, the
// standard input, and what the file or the exit status is to be after it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {

struct ToolCase {
    std::string name{};               // the row's name in the test's name
    std::string before{};             // the settings file's bytes before the run
    std::vector<std::string> args{};  // "FILE" stands for the settings file's path
    std::string input{};              // standard input
    std::string after{};              // the file's bytes after the run
    int status = 0;                   // the exit status
};

inline void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

inline std::string CaseName(const ::testing::TestParamInfo<ToolCase>& info) {
    return info.param.name;
}

class ToolCases : public ToolTest, public ::testing::WithParamInterface<ToolCase> {
protected:
    // Writes the case's file as it is before the run, and runs its command line with its input.
    [[nodiscard]] ToolRun RunCase() const {
        const ToolCase& c = GetParam();
        Write(c.before);
        return RunWithInput(c.args, c.input);
    }
};

}  // namespace halvet::test
