// --diff shows the change from the bytes the edit was made on, however the name FILE changes
// between the read and the diff: the edit itself is the hook that swaps another file, a link to
// one or a pipe in. The tool never opens FILE again, so nothing leaks and nothing waits; --check
// looks at what the save would meet there, and tells of a pipe without opening it.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "edit_run.hpp"
#include "run_in_child.hpp"
#include "temp_dir.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kRead = "; as read\n[s]\nk=old\n";
constexpr std::string_view kSecret = "; another file's own\n[secret]\nk=1\n";

struct SwapCase {
    const char* name;
    // Puts something else at file, with the other file secret beside it; false when it cannot.
    bool (*swap)(const std::string& file, const std::string& secret);
    // What --check says the save would meet there, without opening it; nullptr when it would
    // write.
    const char* refusal = nullptr;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

// Each puts its thing at a new name and renames it over file, as a replacement does.
bool OverFile(const std::string& file, const std::function<bool(const std::string&)>& make) {
    const std::string fresh = file + ".new";
    return make(fresh) && std::rename(fresh.c_str(), file.c_str()) == 0;
}

const std::array<SwapCase, 3> kSwaps{{
    {"ALinkToAnotherFile",
     [](const std::string& file, const std::string& secret) {
         return OverFile(file, [&](const std::string& fresh) {
             return ::symlink(secret.c_str(), fresh.c_str()) == 0;
         });
     }},
    // Opened by its name for reading, a pipe without a writer keeps the opener waiting for ever.
    {"APipe",
     [](const std::string& file, const std::string& /*secret*/) {
         return OverFile(
             file, [](const std::string& fresh) { return ::mkfifo(fresh.c_str(), 0666) == 0; });
     },
     "cannot write: not a regular file"},
    {"OtherBytes",
     [](const std::string& file, const std::string& secret) {
         return OverFile(file, [&](const std::string& fresh) {
             WriteBytes(fresh, ReadBytes(secret));
             return true;
         });
     }},
}};

class SwappedBeforeTheDiff : public ::testing::TestWithParam<SwapCase> {
protected:
    TempDir dir_;
    std::string file_ = dir_.File("settings.ini");
    std::string secret_ = dir_.File("secret.ini");
};

TEST_P(SwappedBeforeTheDiff, DiffsTheBytesRead) {
    WriteBytes(file_, kRead);
    WriteBytes(secret_, kSecret);
    // In a child that a wait for a pipe cannot keep for longer than the alarm. --check: the save
    // that would follow without it writes what the path names by then, as any save does.
    const std::string verdict = RunInChild([&]() -> std::string {
        ::alarm(20);
        // The diff names FILE from the folder it is run in.
        if (::chdir(dir_.Path().c_str()) != 0) {
            return "cannot change into the test's folder";
        }
        cli::Options options;
        options.check = true;
        options.diff = true;
        std::string out;
        const cli::Outcome outcome = cli::RunEdit(
            file_, options, HalvetLock::Kind::Exclusive,
            [&](Halvet& doc) {
                if (!GetParam().swap(file_, secret_)) {
                    return cli::Failure(cli::ExitStatus::UsageError, "the swap failed");
                }
                doc.SetValue("s", "k", "new");
                return cli::Done();
            },
            out);
        if (GetParam().refusal != nullptr) {
            return outcome.status == cli::ExitStatus::FileError &&
                           outcome.message == file_ + ": " + GetParam().refusal && out.empty()
                       ? ""
                       : "status " + std::to_string(static_cast<int>(outcome.status)) + ": " +
                             outcome.message + "; " + out;
        }
        if (outcome.status != cli::ExitStatus::Changed) {
            return "status " + std::to_string(static_cast<int>(outcome.status)) + ": " +
                   outcome.message;
        }
        const std::string expected =
            "--- a/settings.ini\n+++ b/settings.ini\n@@ -1,3 +1,3 @@\n ; as read\n [s]\n-k=old\n"
            "+k=new\n";
        return out == expected ? "" : "the diff:\n" + out;
    });
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(ReadBytes(secret_), kSecret);
}

INSTANTIATE_TEST_SUITE_P(Diff, SwappedBeforeTheDiff, ::testing::ValuesIn(kSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvet::test
