// A process killed at random moments while it saves a large file over and over: after each kill the
// file holds, whole, the document of the last save the process reported or of the one after it,
// and the new document is seen. Also where the file has a second hard link and is written in
// place: there the next access puts back what a kill tore.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "document_fixture.hpp"
#include "save_support.hpp"

namespace halvet::test {
namespace {

class SaveKilled : public DocumentTest {};

struct Child {
    pid_t pid = -1;
    int output = -1;  // one byte per completed save
};

Child StartSaveLoop(const std::string& target, const std::string& a, const std::string& b) {
    std::array<int, 2> pipeEnds{};
    if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        const char* program = HALVET_SAVE_LOOP;
        ::execl(program, program, target.c_str(), a.c_str(), b.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    return {pid, pipeEnds[0]};
}

// Reads what the child has written so far without waiting for more.
std::size_t DrainSaves(int fd) {
    std::size_t saves = 0;
    std::array<char, 4096> chunk{};
    ssize_t got = 0;
    while ((got = ::read(fd, chunk.data(), chunk.size())) > 0) {
        saves += static_cast<std::size_t>(got);
    }
    return saves;
}

TEST_F(SaveKilled, FileIsAlwaysTheOldOrTheNewDocument) {
    const std::string documentA = LargeSettings(1500, 30, "old");
    const std::string documentB = LargeSettings(1200, 30, "new-value");
    const std::string a = dir_.File("a.ini");
    const std::string b = dir_.File("b.ini");
    WriteBytes(a, documentA);
    WriteBytes(b, documentB);
    for (const std::string& source : {a, b}) {  // both must save back unchanged
        Halvet doc;
        doc.Path(source);
        ASSERT_TRUE(doc.Read());
        doc.Path(path_);
        ASSERT_TRUE(doc.Save());
        ASSERT_EQ(Saved(), ReadBytes(source));
    }

    // Kill within two save times of the loop's start, so that kills land in every phase of the
    // first and second save: writing, syncing, renaming.
    const auto started = std::chrono::steady_clock::now();
    {
        Halvet doc;
        doc.Path(b);
        ASSERT_TRUE(doc.Read());
        doc.Path(path_);
        ASSERT_TRUE(doc.Save());
    }
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, 2 * saveTime.count());

    constexpr int kKills = 40;
    int foundA = 0;
    int foundB = 0;
    std::size_t saves = 0;
    int leftovers = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        WriteBytes(path_, documentA);
        const Child child = StartSaveLoop(path_, a, b);
        ASSERT_GE(child.pid, 0);
        char ready = 0;
        ASSERT_EQ(::read(child.output, &ready, 1), 1) << "the save loop did not start";
        // Every other kill lands after the first save is done, in the second or the third.
        std::size_t reported = 0;
        if (kill % 2 == 1) {
            ASSERT_EQ(::read(child.output, &ready, 1), 1) << "the first save did not end";
            reported = 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        reported += DrainSaves(child.output);
        saves += reported;
        ::close(child.output);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the save loop ended by itself, status " << status;

        // The loop saves B, A, B, ...: after n reported saves the last one wrote B when n is odd,
        // and the next one may have renamed its file in already.
        const std::string now = Saved();
        const bool lastWasB = reported % 2 == 1;
        const std::string& last = reported == 0 || !lastWasB ? documentA : documentB;
        const std::string& next = lastWasB ? documentA : documentB;
        ASSERT_TRUE(now == last || now == next)
            << "after kill " << kill << " and " << reported << " saves the file holds "
            << now.size() << " bytes of neither document that may stand there";
        (now == documentA ? foundA : foundB) += 1;
        // A kill between naming the new file and the rename leaves it behind; nothing else may.
        for (const std::string& name : EntriesOf(dir_.Path())) {
            if (name != "a.ini" && name != "b.ini" && name != "settings.ini") {
                EXPECT_TRUE(name.starts_with(".settings.ini.halvet-")) << name;
                std::filesystem::remove(dir_.Path() / name);
                ++leftovers;
            }
        }
    }
    EXPECT_GT(foundB, 0) << "no save was ever seen to write the new document";
    RecordProperty("saves", static_cast<int>(saves));
    RecordProperty("oldDocumentFound", foundA);
    RecordProperty("newDocumentFound", foundB);
    RecordProperty("temporaryFilesLeft", leftovers);
    std::printf(
        "%d kills during %zu saves: old document %d times, new %d times, %d temporary files left\n",
        kKills, saves, foundA, foundB, leftovers);
}

// A number from the environment, for a longer run by hand; fallback otherwise.
unsigned FromEnvironment(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                            : fallback;
}

// How the file is next come to after a kill: each must find what the kill left and put the old
// document back (or give it whole) before anything else.
enum class Access { kRead, kReadThroughTheOtherLink, kExclusiveLock, kReadUnderASharedLock };

// The file has a second hard link, so every save writes in place: a kill in the middle of the
// writing must not leave a mix of the two documents for the next Read, lock or save to find.
// HALVET_IN_PLACE_KILLS and HALVET_KILL_SEED make a longer run.
TEST_F(SaveKilled, InPlaceTheNextAccessFindsTheOldOrTheNewDocument) {
    // About 20 MB, and the second differs from the first in one value that grew, near the end,
    // as a `set` makes it.
    const std::string documentA = LargeSettings(20000, 40, "old");
    std::string documentB = documentA;
    const std::string grown = "key7=old-15000-7\r\n";
    const std::size_t at = documentB.find(grown);
    ASSERT_NE(at, std::string::npos);
    documentB.replace(at, grown.size(), "key7=old-15000-7-and-a-good-deal-longer\r\n");
    const std::string a = dir_.File("a.ini");
    const std::string b = dir_.File("b.ini");
    const std::string twin = dir_.File("twin.ini");
    WriteBytes(a, documentA);
    WriteBytes(b, documentB);
    WriteBytes(path_, documentA);
    ASSERT_EQ(::link(path_.c_str(), twin.c_str()), 0);

    const auto started = std::chrono::steady_clock::now();
    {
        Halvet doc;
        doc.Path(b);
        ASSERT_TRUE(doc.Read());
        doc.Path(path_);
        ASSERT_TRUE(doc.Save());
        ASSERT_TRUE(ReadBytes(twin) == documentB) << "the save was not made in place";
    }
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const unsigned seed = FromEnvironment("HALVET_KILL_SEED", 26);
    const unsigned kills = FromEnvironment("HALVET_IN_PLACE_KILLS", 24);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, 2 * saveTime.count());

    int torn = 0;
    std::size_t saves = 0;
    for (unsigned kill = 0; kill < kills; ++kill) {
        WriteBytes(path_, documentA);
        const Child child = StartSaveLoop(path_, a, b);
        ASSERT_GE(child.pid, 0);
        char ready = 0;
        ASSERT_EQ(::read(child.output, &ready, 1), 1) << "the save loop did not start";
        std::size_t reported = 0;
        if (kill % 2 == 1) {
            ASSERT_EQ(::read(child.output, &ready, 1), 1) << "the first save did not end";
            reported = 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        reported += DrainSaves(child.output);
        saves += reported;
        ::close(child.output);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the save loop ended by itself, status " << status;

        const auto access = static_cast<Access>(kill % 4);
        std::string seen;  // what the access gave, or else the file's bytes after it
        switch (access) {
            case Access::kRead:
            case Access::kReadThroughTheOtherLink: {
                Halvet doc;
                doc.Path(access == Access::kRead ? path_ : twin);
                ASSERT_TRUE(doc.Read()) << "kill " << kill;
                seen = Saved();
                break;
            }
            case Access::kExclusiveLock: {
                HalvetLock lock;
                ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Exclusive), HalvetLock::Status::Held)
                    << "kill " << kill;
                seen = Saved();
                break;
            }
            case Access::kReadUnderASharedLock: {
                // The shared lock puts the old bytes back before it is granted.
                HalvetLock lock;
                ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Shared), HalvetLock::Status::Held);
                Halvet doc;
                doc.Path(path_);
                ASSERT_TRUE(doc.Read()) << "kill " << kill;
                seen = doc.SaveBytes();
                break;
            }
        }
        const bool whole = seen == documentA || seen == documentB;
        if (!whole) {
            ++torn;
            ADD_FAILURE() << "after kill " << kill << " (" << reported << " saves) the access gave "
                          << seen.size() << " bytes of neither document";
        }
        {
            // Whatever the access left, the next exclusive lock clears: no journal stays behind.
            HalvetLock lock;
            ASSERT_EQ(lock.Lock(path_, HalvetLock::Kind::Exclusive), HalvetLock::Status::Held);
        }
        const std::string now = Saved();
        EXPECT_TRUE(now == documentA || now == documentB) << "kill " << kill;
        EXPECT_TRUE(ReadBytes(twin) == now) << "kill " << kill;
        for (const std::string& name : EntriesOf(dir_.Path())) {
            EXPECT_TRUE(name == "a.ini" || name == "b.ini" || name == "settings.ini" ||
                        name == "twin.ini")
                << "left behind after kill " << kill << ": " << name;
        }
    }
    RecordProperty("inPlaceKills", static_cast<int>(kills));
    RecordProperty("inPlaceTorn", torn);
    std::printf("%u kills during %zu saves in place: %d left the file torn\n", kills, saves, torn);
}

}  // namespace
}  // namespace halvet::test
