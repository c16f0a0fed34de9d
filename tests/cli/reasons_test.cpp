// Why a call failed, for each failing situation made for real: the reason the class gives
// (LastError, or HalvetLock's for a lock), and the message the tool prints for it, with the file
// left as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <halvet/halvet.hpp>
#include <string>
#include <vector>

#include "tool_runner.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "save_support.hpp"
#endif

namespace halvet::test {
namespace {

using Reason = Halvet::Reason;

// Makes real failures on disk and checks that the class and the tool explain them alike. A case's
// make function builds the situation in a temporary folder; the test then runs Checks in this
// process or in a child with other rights, limits or mounts. Checks calls ClassProblem and
// ToolProblem and compares the file before and after. These helpers return their findings as text,
// empty for a pass, so that a child can hand its verdict back to the parent, which alone asserts
// on it. Two tests outside the table cover a lock held by another process and the clearing of the
// reason.
const SystemTexts kSystem = TextsOfThisSystem();

// The class's member that a case calls, on a document whose Path is the case's file.
enum class Call {
    Read,
    SaveAfterReadingBytes,  // ReadBytes of Situation::content, then Save
    ReadAndSetValue,        // Read, then SetValue("s", "k", the value), then Save
    Lock,                   // HalvetLock::Lock, shared, without waiting
};

// Where the checks run: here, or in a child that a case needs.
enum class Runner { Here, AsAnotherUser, UnderFileSizeLimit, OnSmallFileSystem };

// What a case's make function hands back. When skip is set the test stops before it uses file.
struct Situation {
    std::string file;
    std::string skip;  // why the case cannot be made here; empty when it can
};

// One row of the table in Cases, which fills the fields by position: a field added or moved here
// has to be added or moved in the rows too.
struct ReasonCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    std::string name;
    // Makes the situation in folder; what it leaves running ends with the case's fixture.
    std::function<Situation(const std::filesystem::path& folder)> make;
    Runner runner = Runner::Here;
    Call call = Call::Read;
    std::string value;  // for ReadAndSetValue
    // The system number inside it is not compared; the field system below decides that.
    Halvet::Error expected;
    int system = -1;                // the system's error number expected, or -1 for any
    std::vector<std::string> tool;  // the command after FILE
    int status = 3;
    std::string message;  // after "halvet: FILE: "
};

// The name alone is enough: some rows hold values of up to 100000 bytes, which would flood a
// failure message.
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

const std::string kSettings = "; c\n[s]\nk=v\n";

// Writes the bytes to settings.ini in a folder that must already exist, and returns that path with
// nothing to skip.
Situation Plain(const std::filesystem::path& folder, const std::string& bytes) {
    const std::string file = Utf8(folder / "settings.ini");
    WriteBytes(file, bytes);
    return {file, {}};
}

// What the class says to the case; empty when it is as expected.
std::string ClassProblem(const ReasonCase& c, const std::string& file) {
    Halvet::Error error;
    // A lock keeps its own error, so this branch reads LastError from the HalvetLock and makes no
    // document.
    if (c.call == Call::Lock) {
        HalvetLock lock;
        // A wait of 0 ms gives the answer at once. Shared is enough to collide, since the child in
        // the test below holds an exclusive lock.
        if (lock.Lock(file, HalvetLock::Kind::Shared, std::chrono::milliseconds{0}) ==
            HalvetLock::Status::Held) {
            return "the lock was granted; ";
        }
        error = lock.LastError();
    } else {
        Halvet doc;
        doc.Path(file);
        bool done = false;
        switch (c.call) {
            case Call::Read:
                done = doc.Read();
                break;
            case Call::SaveAfterReadingBytes:
                // The model is filled from memory, without reading the file, so that the failure
                // comes from Save. With a plain Read, a missing folder would already fail there.
                // The bytes are the 12 of kSettings and one comment line of 20000 semicolons.
                done = doc.ReadBytes(kSettings + std::string(20000, ';')) && doc.Save();
                break;
            case Call::ReadAndSetValue:
                // The chain stops at the first step that fails, and LastError then speaks of that
                // step. For the value with a line end this is SetValue, so Save is not reached;
                // for the full disk it is Save.
                done = doc.Read() && doc.SetValue("s", "k", c.value) && doc.Save();
                break;
            // Handled above; the label keeps the switch complete over Call.
            case Call::Lock:
                break;
        }
        // Success is the problem here: the situation did not cause the failure it was made for.
        if (done) {
            return "the class's calls succeeded; ";
        }
        error = doc.LastError();
    }
    Halvet::Error expected = c.expected;
    // Takes over the number that was given, so that the comparison below judges the other fields.
    // The number is then checked on its own, and only when the case names one: with c.system at -1
    // any number passes, with 0 it must be 0, with ENOSPC it must be ENOSPC.
    expected.system = error.system;
    if (error != expected || (c.system >= 0 && error.system != c.system)) {
        return "the class gave reason " + std::to_string(static_cast<int>(error.reason)) +
               " (system " + std::to_string(error.system) + ", argument " +
               std::to_string(static_cast<int>(error.argument)) + ", refusal " +
               std::to_string(static_cast<int>(error.refusal)) + "), not " +
               std::to_string(static_cast<int>(c.expected.reason)) + "; ";
    }
    // The tool's sentence is the class's, but for the system's words, which on Windows the tool
    // takes from FormatMessage.
#ifdef _WIN32
    const bool sameWords = error.system == 0;
#else
    const bool sameWords = true;
#endif
    // The description need only occur somewhere within the tool's message, since the tool may put
    // words such as "cannot read: " in front of it.
    if (const std::string described = Halvet::Describe(error);
        sameWords && c.message.find(described) == std::string::npos) {
        return "the class describes it as \"" + described + "\"; ";
    }
    return {};
}

// What the tool says to the case; empty when it is as expected.
std::string ToolProblem(const ReasonCase& c, const std::string& file) {
    // Without a wait of 0 the tool could wait for the lock that the child process holds instead of
    // reporting it.
    std::vector<std::string> args{"--wait", "0", file};
    args.insert(args.end(), c.tool.begin(), c.tool.end());
    const ToolRun run = RunTool(args);
    const std::string expected = "halvet: " + file + ": " + c.message + "\n";
    // The whole of stderr must match, line end included, and stdout must be empty, so an extra
    // warning fails the case as well.
    if (run.status != c.status || !run.out.empty() || run.err != expected) {
        return "the tool gave " + ::testing::PrintToString(run) + ", not status " +
               std::to_string(c.status) + " and \"" + expected + "\"; ";
    }
    return {};
}

// Runs both checks in whatever process calls it; the child runners rely on this to put the class
// and the tool under the same rights and limits.
std::string Checks(const ReasonCase& c, const std::string& file) {
    // A kernel's file changes as it is read; a folder, a device or a missing file holds no bytes
    // to keep.
    std::error_code error;
    // The error_code overload returns false for a path that is missing or cannot be looked at,
    // where the other overload would throw. /proc/self/status counts as a regular file, hence the
    // test on the path.
    const bool kept =
        std::filesystem::is_regular_file(FsPath(file), error) && !file.starts_with("/proc/");
    const std::string before = kept ? ReadBytes(file) : std::string();
    // Both checks run even when one finds a problem, so a single verdict can report the class and
    // the tool together.
    std::string problems = ClassProblem(c, file) + ToolProblem(c, file);
    if (kept && ReadBytes(file) != before) {
        problems += "the file changed; ";
    }
    return problems;
}

class Reasons : public ::testing::TestWithParam<ReasonCase> {
protected:
    // GoogleTest builds a new fixture for each case, so every case starts with a TempDir of its
    // own.
    TempDir dir_;
};

TEST_P(Reasons, TheClassAndTheToolTellWhy) {
    const ReasonCase& c = GetParam();
    // Runs in the parent with the parent's rights, before a child is started. That is why the file
    // can be created and its mode then taken away from other users.
    const Situation situation = c.make(dir_.Path());
    if (!situation.skip.empty()) {
        GTEST_SKIP() << situation.skip;
    }
    std::string verdict;
    switch (c.runner) {
        case Runner::Here:
            verdict = Checks(c, situation.file);
            break;
#ifndef _WIN32
        case Runner::AsAnotherUser:
            // Taking on another user's id needs root. Root itself would not do for the check,
            // since file modes do not keep it out.
            if (::geteuid() != 0) {
                GTEST_SKIP() << "needs root, to run as another user whom the file's mode keeps out";
            }
            // The returned text is the reason why other users cannot be used here; empty means
            // that they can.
            if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
                GTEST_SKIP() << barred;
            }
            verdict = RunAs(kNobody, [&] { return Checks(c, situation.file); });
            break;
        case Runner::UnderFileSizeLimit:
            // Done in a child because the lowered hard limit stays with a process for good unless
            // it is privileged, and would hit the tests that follow. The tool started from the
            // child inherits the limit.
            verdict = RunInChild([&]() -> std::string {
                // 8 << 10 is 8192 bytes. The case writes a value of 10000 bytes, which cannot fit,
                // while the 12 bytes of kSettings can.
                constexpr rlim_t kLimit = 8 << 10;  // ulimit -f 8
                const struct rlimit limit { kLimit, kLimit };
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    return "cannot set a file size limit";
                }
                return Checks(c, situation.file);
            });
            break;
        case Runner::OnSmallFileSystem:
            // The mount is made inside the function that runs with its own mounts, so that both
            // the class and the tool see the small file system.
            verdict = RunWithOwnMounts([&]() -> std::string {
                const std::string folder = Utf8(dir_.Path() / "small");
                // 64k is 65536 bytes, less than the value of 100000 bytes that the case sets. The
                // folder must exist as a mount point; the case's make function creates it.
                if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
                    // GTEST_SKIP has no use inside this function, which can only return text; the
                    // prefix asks the parent to skip.
                    return "skip: cannot mount a small tmpfs (needs root)";
                }
                // The file is written after the mount, because a mount hides what the folder held
                // before. Its path equals the one make returned.
                const Situation inside = Plain(folder, kSettings);
                return Checks(c, inside.file);
            });
            break;
#else
        default:
            GTEST_SKIP() << "no such situation on this system";
#endif
    }
    if (verdict.starts_with("skip: ")) {
        // 6 is the length of "skip: ", so the reason alone is printed.
        GTEST_SKIP() << verdict.substr(6);
    }
    // Compared with "" and not tested with empty(), so that a failure prints the verdict.
    EXPECT_EQ(verdict, "");
}

// Builds the rows as name, make, runner, call, value, expected error, system number, tool command,
// status and message. The command may differ in kind from the class's call, as long as both meet
// the same obstacle. Rows that need POSIX calls are added at the end.
std::vector<ReasonCase> Cases() {
    std::vector<ReasonCase> cases{
        {"MissingFile",
         [](const std::filesystem::path& folder) {
             return Situation{Utf8(folder / "missing.ini"), {}};
         },
         Runner::Here,
         Call::Read,
         "",
         Halvet::Error{Reason::Missing},
         -1,
         {"get", "s", "k"},
         3,
         "cannot read: " + kSystem.noSuchFile},
        {"MissingFolderOfAFileToMake",
         [](const std::filesystem::path& folder) {
             // Neither the folder nor the file is created. The class saves and the tool sets, so
             // both fail on the write, and the message speaks of the folder.
             return Situation{Utf8(folder / "missing" / "settings.ini"), {}};
         },
         Runner::Here,
         Call::SaveAfterReadingBytes,
         "",
         Halvet::Error{Reason::Missing},
         -1,
         {"set", "s", "k", "w"},
         3,
         "cannot write: " + kSystem.noSuchFolder},
        {"Folder",
         [](const std::filesystem::path& folder) {
             // An .ini name on a directory, so nothing but the kind of the entry can lead to the
             // refusal.
             const std::filesystem::path inner = folder / "folder.ini";
             std::filesystem::create_directory(inner);
             return Situation{Utf8(inner), {}};
         },
         Runner::Here,
         Call::Read,
         "",
         Halvet::Error{Reason::Folder},
         -1,
         {"get", "s", "k"},
         3,
         "cannot read: Is a directory"},
        {"Device",
         [](const std::filesystem::path& /*folder*/) {
             return Situation{kSystem.device, {}};
         },
         Runner::Here,
         Call::Read,
         "",
         Halvet::Error{Reason::NotAFile},
         -1,
         {"get", "s", "k"},
         3,
         "cannot read: not a regular file"},
        {"BadUtf16",
         [](const std::filesystem::path& folder) {
             // The length is given because the text holds zero bytes, at which a plain C string
             // would end. After the two bytes of the byte order mark FF FE come seven more: three
             // whole UTF-16 units and half of a fourth, so the length is odd.
             return Plain(folder, std::string("\xFF\xFE[\0s\0]\0\r", 9));
         },
         Runner::Here,
         Call::Read,
         "",
         Halvet::Error{Reason::NotUtf16},
         0,
         {"get", "s", "k"},
         3,
         "cannot read: not valid UTF-16 (an odd length or an unpaired surrogate)"},
        {"LineLongerThanTheModelHolds",
         [](const std::filesystem::path& folder) {
             // The line has 16777216 bytes of value and 2 of "k=", 16777218 in all. The longest
             // line allowed is 16 MiB - 1, or 16777215 bytes, so this one is 3 too long.
             return Plain(folder, "[s]\nk=" + std::string(std::size_t{16} << 20U, 'v') + "\n");
         },
         Runner::Here,
         Call::Read,
         "",
         Halvet::Error{Reason::TooLarge},
         0,
         {"get", "s", "k"},
         3,
         "cannot read: too large for the model (2^31 - 1 lines, a line of 16 MiB - 1 bytes, 16 "
         "GiB of text)"},
        {"TextWithALineEnd",
         [](const std::filesystem::path& folder) { return Plain(folder, kSettings); },
         Runner::Here,
         Call::ReadAndSetValue,
         "two\nlines",
         Halvet::Error{Reason::TextRefused, 0, Halvet::Argument::Value, Halvet::Refusal::LineBreak},
         0,
         {"set", "s", "k", "two\nlines"},
         2,
         "key \"k\": a value cannot hold a line break (CR or LF); nothing was written"},
    };
#ifndef _WIN32
    const std::vector<ReasonCase> posix{
        {"NoRightsAsAnotherUser",
         [](const std::filesystem::path& folder) {
             Situation made = Plain(folder, kSettings);
             // Others may enter the folder, so the refusal comes from the mode 0 of the file
             // itself and not from the path to it.
             EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
             EXPECT_EQ(::chmod(made.file.c_str(), 0), 0);
             return made;
         },
         Runner::AsAnotherUser,
         Call::Read,
         "",
         Halvet::Error{Reason::Denied},
         EACCES,
         {"get", "s", "k"},
         3,
         "cannot read: Permission denied"},
        {"KernelFile",
         [](const std::filesystem::path& /*folder*/) {
             // The path names the process that opens it, so it exists for the test and the tool
             // alike without any setup.
             return Situation{"/proc/self/status", {}};
         },
         Runner::Here,
         Call::SaveAfterReadingBytes,
         "",
         Halvet::Error{Reason::KernelFile},
         -1,
         {"get", "s", "k"},
         3,
         "not a settings file: a file of the kernel's own file system (proc, sysfs or the like)"},
        {"LinkPlantedInAStickyFolder",
         [](const std::filesystem::path& folder) {
             if (::geteuid() != 0) {
                 return Situation{{}, "needs root, to plant a link as another user"};
             }
             if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
                 return Situation{{}, barred};
             }
             // Supplies two paths: shared, the folder that will hold the link, and secret, the
             // target that the link points to.
             const PlantingGround ground(folder, kSettings);
             // The leading 1 is the sticky bit and 777 makes the folder world-writable; the
             // expected reason needs both.
             EXPECT_EQ(::chmod(ground.shared.c_str(), 01777), 0);
             const std::string planted = ground.shared + "/settings.ini";
             // The link has to be created under another uid, since its owner is what makes it
             // suspect: the class and the tool then run as root and meet a link that is not
             // root's.
             EXPECT_EQ(RunAs(UnusedUid(),
                             [&]() -> std::string {
                                 return ::symlink(ground.secret.c_str(), planted.c_str()) == 0
                                            ? ""
                                            : "cannot plant the link";
                             }),
                       "");
             return Situation{planted, {}};
         },
         Runner::Here,
         Call::Read,
         "",
         Halvet::Error{Reason::UnsafeLink},
         EACCES,
         {"get", "s", "k"},
         3,
         "not followed: a symbolic link in a sticky, world-writable folder that belongs to "
         "another user (it may have been planted)"},
        {"FullFileSystem",
         [](const std::filesystem::path& folder) {
             // Only the mount point is made here. A file written now would be hidden by the tmpfs
             // mounted over it later.
             std::filesystem::create_directory(folder / "small");
             return Situation{Utf8(folder / "small" / "settings.ini"), {}};
         },
         Runner::OnSmallFileSystem,
         Call::ReadAndSetValue,
         std::string(100000, 'v'),
         Halvet::Error{Reason::DiskFull},
         ENOSPC,
         {"set", "s", "k", std::string(100000, 'v')},
         3,
         "cannot write: No space left on device"},
        {"FileSizeLimit",
         [](const std::filesystem::path& folder) { return Plain(folder, kSettings); },
         Runner::UnderFileSizeLimit,
         Call::ReadAndSetValue,
         std::string(10000, 'v'),
         Halvet::Error{Reason::DiskFull},
         EFBIG,
         {"set", "s", "k", std::string(10000, 'v')},
         3,
         "cannot write: File too large"},
    };
    cases.insert(cases.end(), posix.begin(), posix.end());
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Situations, Reasons, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) {
                             return info.param.name;
                         });

#ifndef _WIN32
// Another process holds the file locked while the class and the tool try it: a child that took
// the class's lock and waits to be let go.
TEST(Reasons, AFileLockedByAChildProcess) {
    TempDir dir;
    const Situation made = Plain(dir.Path(), kSettings);
    // The child writes one byte to locked once it has tried the lock; the parent closes its end of
    // release to let the child go.
    std::array<int, 2> locked{};
    std::array<int, 2> release{};
    // Closed on exec, so that no tool the parent starts keeps an end open.
    ASSERT_EQ(::pipe2(locked.data(), O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release.data(), O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit, so it neither returns into GoogleTest nor runs the parent's exit
    // handlers.
    if (child == 0) {
        ::close(locked[0]);
        ::close(release[1]);
        HalvetLock lock;
        const bool held =
            lock.Lock(made.file, HalvetLock::Kind::Exclusive) == HalvetLock::Status::Held;
        const char said = held ? 'y' : 'n';
        (void)::write(locked[1], &said, 1);
        char ignored = 0;
        (void)::read(release[0], &ignored, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char said = 0;
    // Blocks until the child has tried the lock, so the checks cannot start too early. The parent
    // has closed its own write end, so a child that dies first gives a read of 0 and a failed
    // assertion instead of a hang.
    ASSERT_EQ(::read(locked[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');
    // make is left empty and the runner is not used, because Checks is called directly and not
    // through the parameterised test.
    const ReasonCase c{"Locked",
                       {},
                       Runner::Here,
                       Call::Lock,
                       "",
                       Halvet::Error{Reason::Locked},
                       EWOULDBLOCK,
                       {"get", "s", "k"},
                       3,
                       "locked by another process"};
    EXPECT_EQ(Checks(c, made.file), "");
    ::close(release[1]);
    ::close(locked[0]);
    // Reached after release was closed: the child's read then returns, the child exits, and
    // waitpid collects it so that no zombie is left.
    int status = 0;
    ::waitpid(child, &status, 0);
}
#endif

// A success clears the reason; the reason changes no result, and Release forgets it.
TEST(Reasons, ASuccessSaysNone) {
    TempDir dir;
    Halvet doc;
    doc.Path(dir.File("missing.ini"));
    EXPECT_FALSE(doc.Read());
    EXPECT_EQ(doc.LastError().reason, Reason::Missing);
    // ReadBytes needs no file, so it succeeds although the path set above leads nowhere.
    EXPECT_TRUE(doc.ReadBytes(kSettings));
    EXPECT_EQ(doc.LastError(), Halvet::Error{});
    EXPECT_FALSE(doc.Delete("none"));
    EXPECT_EQ(doc.LastError().reason, Reason::NotFound);
    EXPECT_TRUE(doc.SetValue("s", "k", "w"));
    EXPECT_EQ(doc.LastError(), Halvet::Error{});
    // Empty input is refused by ReadBytes with a reason of its own, while the tool takes a 0-byte
    // file as a document without sections.
    EXPECT_FALSE(doc.ReadBytes(""));
    EXPECT_EQ(doc.LastError().reason, Reason::Empty);
    EXPECT_EQ(doc.GetValue("s", "k"), "w") << "a failed read keeps the model";
    doc.Release();
    EXPECT_EQ(doc.LastError(), Halvet::Error{});
    // Release dropped the path as well, so a change now fails for want of one; the same call
    // succeeded before it.
    EXPECT_FALSE(doc.SetValue("s", "k", "v"));
    EXPECT_EQ(doc.LastError().reason, Reason::NoPath);
}

}  // namespace
}  // namespace halvet::test
