// First edits of a missing file, one process stopped between each two steps of making, locking,
// reading, replacing and letting go of the file (and of removing a file it made and left empty)
// while another edits the file: each step either lets the other in, whose update is then kept, or
// keeps it out for as long as the stopped process holds the file. The stopped process is a build
// of the tool, or a forked library caller, with the file layer's steps made to stop at. Also a Read
// stopped between opening and locking a file that a save then replaces.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <halvet/halvet.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file/io.hpp"
#include "run_in_child.hpp"
#include "tool_runner.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace halvet::test {
namespace {

using halvet::detail::FileStep;

// A process that stops itself at listed steps; killed if the test ends before it does.
class SteppedProcess {
public:
    SteppedProcess() = default;
    SteppedProcess(const SteppedProcess&) = delete;
    SteppedProcess& operator=(const SteppedProcess&) = delete;
    ~SteppedProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The tool, run with args, its input empty and its output into files in dir.
    void StartTool(const std::vector<std::string>& args, const std::string& stops,
                   const TempDir& dir) {
        std::vector<std::string> text{HALVET_STEPPED_TOOL};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(text.size() + 1);
        for (std::string& arg : text) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::string stopsVariable = "HALVET_TEST_STOPS=" + stops;
        std::vector<char*> envp;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            envp.push_back(*variable);
        }
        envp.push_back(stopsVariable.data());
        envp.push_back(nullptr);
        out_ = dir.File("stepped.out");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned =
            ::posix_spawn(&pid_, HALVET_STEPPED_TOOL, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0) << "cannot start " << HALVET_STEPPED_TOOL;
    }

    // A library caller: Read (which finds nothing), SetValue, Save.
    void StartLibraryCaller(const std::string& file, const std::string& stops) {
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::setenv("HALVET_TEST_STOPS", stops.c_str(), 1);
            Halvet doc;
            doc.Path(file);
            const bool missing = !doc.Read() && doc.LastError().reason == Halvet::Reason::Missing;
            ::_exit(missing && doc.SetValue("s", "p", "vp") && doc.Save() ? 0 : 1);
        }
    }

    // A library caller that reads file and ends with 0 when k of section s is value.
    void StartReader(const std::string& file, const std::string& stops, const std::string& value) {
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::setenv("HALVET_TEST_STOPS", stops.c_str(), 1);
            Halvet doc;
            doc.Path(file);
            ::_exit(doc.Read() && doc.GetValue("s", "k") == value ? 0 : 1);
        }
    }

    // Waits until the process stops at its next step: false when it ended instead.
    bool Stopped() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WSTOPPED) != 0) {
            if (errno != EINTR) {
                ADD_FAILURE() << "waitid failed";
                return false;
            }
        }
        if (info.si_code == CLD_STOPPED) {
            stopped_ = true;
            return true;
        }
        pid_ = 0;
        status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        return false;
    }

    // Only a process seen stopped is sent SIGCONT: one that runs would lose a stop signal pending
    // for it, such as the one a sanitizer's leak check at exit waits for (in a tracer that the
    // process then waits for in turn, both for ever).
    void Continue() {
        if (stopped_) {
            stopped_ = false;
            ::kill(pid_, SIGCONT);
        }
    }

    // Lets the process run to its end; its exit status.
    int Finish() {
        while (pid_ > 0) {
            Continue();
            (void)Stopped();
        }
        return status_;
    }

    [[nodiscard]] std::string Output() const { return out_.empty() ? "" : ReadBytes(out_); }

private:
    pid_t pid_ = 0;
    bool stopped_ = false;  // stopped at a step, and not sent on since
    int status_ = -1;
    std::string out_;
};

enum class Stopped { kTool, kToolMergingNothing, kLibrary };
enum class Other { kLetIn, kKeptOut };

struct Stop {
    FileStep step;
    Other other;  // what another writer that waits for no lock gets while the process stands
};

struct Case {
    const char* name;
    Stopped process;
    std::vector<Stop> stops;
    std::set<std::string> keys;  // the file's keys in the end
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::set<std::string> KeysOf(const std::string& file) {
    const ToolRun run = RunTool({file, "keys", "s"});
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run);
    std::set<std::string> keys;
    std::istringstream in(run.out);
    for (std::string key; std::getline(in, key);) {
        keys.insert(key);
    }
    return keys;
}

class CreateSteps : public ToolTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CreateSteps, LetAnotherWriterInOrKeepItOutAndLoseNoUpdate) {
    const Case& c = GetParam();
    std::string stops;
    for (const Stop& stop : c.stops) {
        stops += (stops.empty() ? "" : ",") + std::to_string(static_cast<int>(stop.step));
    }
    SteppedProcess stepped;
    if (c.process == Stopped::kLibrary) {
        stepped.StartLibraryCaller(file_, stops);
    } else if (c.process == Stopped::kTool) {
        stepped.StartTool({file_, "set", "s", "p", "vp"}, stops, dir_);
    } else {
        stepped.StartTool({file_, "merge", "s"}, stops, dir_);
    }
    std::vector<std::string> keptOut;
    for (std::size_t i = 0; i < c.stops.size(); ++i) {
        const Stop& stop = c.stops[i];
        ASSERT_TRUE(stepped.Stopped())
            << "never stopped at step " << static_cast<int>(stop.step) << " (stop " << i
            << "): exit status " << stepped.Finish() << ", " << stepped.Output();
        const std::string key = "o" + std::to_string(i);
        const ToolRun other = RunTool({"--wait", "0", file_, "set", "s", key, "v" + key});
        if (stop.other == Other::kLetIn) {
            EXPECT_EQ(other.status, 0) << "stop " << i << ": " << ::testing::PrintToString(other);
        } else {
            EXPECT_EQ(other.status, 3) << "stop " << i << ": " << ::testing::PrintToString(other);
            EXPECT_NE(other.err.find("locked by another process"), std::string::npos) << other.err;
        }
        if (other.status != 0) {
            keptOut.push_back(key);
        }
        stepped.Continue();
    }
    EXPECT_EQ(stepped.Finish(), 0) << stepped.Output();
    for (const std::string& key : keptOut) {
        EXPECT_EQ(RunTool({file_, "set", "s", key, "v" + key}).status, 0);
    }
    EXPECT_EQ(KeysOf(file_), c.keys);
    // No new file of a save was left behind beside it.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
        names.insert(Utf8(entry.path().filename()));
    }
    names.erase("stepped.out");
    EXPECT_EQ(names, std::set<std::string>{"settings.ini"});
}

// A first save that fails after making the file to lock it leaves no file: here for a file-size
// limit, which it checks before it writes, in a child that the limit would otherwise not spare.
TEST_F(ToolTest, AFailedFirstSaveRemovesTheFileItMade) {
    const std::string verdict = RunInChild([&]() -> std::string {
        constexpr rlim_t kLimit = 4;
        const struct rlimit limit { kLimit, kLimit };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return "cannot set a file size limit";
        }
        Halvet doc;
        doc.Path(file_);
        if (!doc.SetValue("s", "k", "a value longer than the limit") || doc.Save()) {
            return "Save returned true past the file size limit";
        }
        return doc.LastError().system == EFBIG ? "" : "not EFBIG";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

// A Read that opened the file before a save renamed a new one over it, and locks the old one only
// then, reads the new one: the file that the path names once the lock is granted.
TEST_F(ToolTest, AReadOfAFileReplacedBetweenItsOpenAndItsLockReadsTheNewFile) {
    WriteBytes(file_, "[s]\nk=old\n");
    SteppedProcess reader;
    reader.StartReader(file_, std::to_string(static_cast<int>(FileStep::kOpened)), "new");
    ASSERT_TRUE(reader.Stopped()) << "the reader never stopped: exit status " << reader.Finish();
    const ToolRun save = RunTool({"--wait", "0", file_, "set", "s", "k", "new"});
    ASSERT_EQ(save.status, 0) << ::testing::PrintToString(save);
    EXPECT_EQ(reader.Finish(), 0) << "the reader read the replaced file";
}

constexpr Other kIn = Other::kLetIn;
constexpr Other kOut = Other::kKeptOut;

// A tool's set of p on a missing file, and the keys o0, o1, ... that the others set at its stops.
// A step before the new file is locked lets the other make the file and save it; from the lock
// granted on, the others wait.
INSTANTIATE_TEST_SUITE_P(
    Set, CreateSteps,
    ::testing::Values(
        Case{"LookedMissing",
             Stopped::kTool,
             {{FileStep::kLookedMissing, kIn}, {FileStep::kSaveStarts, kOut}},
             {"p", "o0", "o1"}},
        // The other locks the new file first and replaces it: the lock then granted is on a file
        // that the path no longer names.
        Case{"Created",
             Stopped::kTool,
             {{FileStep::kCreated, kIn}, {FileStep::kSaveStarts, kOut}},
             {"p", "o0", "o1"}},
        // Locked on the next turn, which the other also overtakes: the lock granted is on the
        // file the other replaced, and the one after it on the file at the path.
        Case{"CreatedThenOpenedAgain",
             Stopped::kTool,
             {{FileStep::kCreated, kIn},
              {FileStep::kOpened, kIn},
              {FileStep::kGranted, kIn},
              {FileStep::kGranted, kOut},
              {FileStep::kSaveStarts, kOut}},
             {"p", "o0", "o1", "o2", "o3", "o4"}},
        Case{"NewLocked",
             Stopped::kTool,
             {{FileStep::kNewLocked, kOut}, {FileStep::kSaveStarts, kOut}},
             {"p", "o0", "o1"}},
        Case{"Held", Stopped::kTool, {{FileStep::kHeld, kOut}}, {"p", "o0"}},
        Case{"SaveStarts", Stopped::kTool, {{FileStep::kSaveStarts, kOut}}, {"p", "o0"}},
        Case{
            "ReplacementNamed", Stopped::kTool, {{FileStep::kReplacementNamed, kOut}}, {"p", "o0"}},
        Case{"ReplacementLocked",
             Stopped::kTool,
             {{FileStep::kReplacementLocked, kOut}},
             {"p", "o0"}},
        Case{"Replaced", Stopped::kTool, {{FileStep::kReplaced, kOut}}, {"p", "o0"}},
        Case{"LockMoved", Stopped::kTool, {{FileStep::kLockMoved, kOut}}, {"p", "o0"}},
        Case{"Unlocking", Stopped::kTool, {{FileStep::kUnlocking, kOut}}, {"p", "o0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A merge of nothing into a missing file: the file its lock made goes again, still under the lock.
INSTANTIATE_TEST_SUITE_P(
    MergeOfNothing, CreateSteps,
    ::testing::Values(
        Case{"Created", Stopped::kToolMergingNothing, {{FileStep::kCreated, kIn}}, {"o0"}},
        Case{"Unlocking", Stopped::kToolMergingNothing, {{FileStep::kUnlocking, kOut}}, {"o0"}},
        Case{"UnusedFound", Stopped::kToolMergingNothing, {{FileStep::kUnusedFound, kOut}}, {"o0"}},
        // Removed but still locked: the other makes the file anew.
        Case{"Removed", Stopped::kToolMergingNothing, {{FileStep::kRemoved, kIn}}, {"o0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A library caller's first save of a missing file, which never read one: it replaces what another
// saved before its lock, and keeps the others out from the lock to the rename.
INSTANTIATE_TEST_SUITE_P(
    FirstSave, CreateSteps,
    ::testing::Values(
        Case{"LookedMissing", Stopped::kLibrary, {{FileStep::kLookedMissing, kIn}}, {"p"}},
        Case{"Created", Stopped::kLibrary, {{FileStep::kCreated, kIn}}, {"p"}},
        Case{"NewLocked", Stopped::kLibrary, {{FileStep::kNewLocked, kOut}}, {"p", "o0"}},
        Case{"ReplacementNamed",
             Stopped::kLibrary,
             {{FileStep::kReplacementNamed, kOut}},
             {"p", "o0"}},
        Case{"ReplacementLocked",
             Stopped::kLibrary,
             {{FileStep::kReplacementLocked, kOut}},
             {"p", "o0"}},
        // The new file stands and the lock is on the old one: the other edits the new one.
        Case{"Replaced", Stopped::kLibrary, {{FileStep::kReplaced, kIn}}, {"p", "o0"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvet::test
