#include "parts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace {

using halvet::detail::PartsFor;
using halvet::detail::PhaseBarrier;
using halvet::detail::RunParts;
using halvet::detail::RunTogether;
using halvet::detail::UsableProcessors;

TEST(Parts, EveryPartRunsOnceAndAllHaveEndedOnReturn) {
    for (const std::size_t parts :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{16}}) {
        std::array<std::atomic<int>, 16> runs{};
        std::atomic<bool> firstHere{false};
        const std::thread::id caller = std::this_thread::get_id();
        RunParts(parts, [&](std::size_t i) {
            if (i == 0) {
                firstHere = std::this_thread::get_id() == caller;
            }
            std::this_thread::yield();
            ++runs.at(i);
        });
        EXPECT_TRUE(firstHere) << parts;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs.at(i).load(), i < parts ? 1 : 0) << "part " << i << " of " << parts;
        }
    }
}

// The parts wait for each other between phases, and a phase ends only once every part still in
// the team has reached it: were any two not running at once, the test would never end. What runs
// between the phases runs once for each, after every arrival and before any part goes on; a part
// that leaves after the first phase is no longer waited for.
TEST(Parts, TogetherRunEveryPartAtOnceWithTheirCount) {
    for (const std::size_t parts : {std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
        std::array<std::atomic<int>, 16> runs{};
        std::atomic<std::size_t> counted{0};
        std::atomic<std::size_t> arrived{0};
        std::vector<std::size_t> arrivedAtEachEnd;  // written only between phases
        const auto between = [&]() noexcept { arrivedAtEachEnd.push_back(arrived.load()); };
        PhaseBarrier phases(parts, between);
        RunTogether(parts, [&](std::size_t i, std::size_t count) {
            counted = count;
            ++arrived;
            phases.ArriveAndWait();
            EXPECT_EQ(arrivedAtEachEnd.size(), 1U) << "a part went on before the phase ended";
            if (i == count - 1 && count > 1) {
                phases.ArriveAndDrop();
                ++runs.at(i);
                return;
            }
            ++arrived;
            phases.ArriveAndWait();
            ++runs.at(i);
        });
        ASSERT_EQ(counted.load(), parts) << "threads could be had on this machine";
        const std::size_t stay = parts > 1 ? parts - 1 : 1;
        EXPECT_EQ(arrivedAtEachEnd, (std::vector<std::size_t>{parts, parts + stay})) << parts;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs.at(i).load(), i < parts ? 1 : 0) << "part " << i << " of " << parts;
        }
    }
}

TEST(Parts, SplitsByProcessorsAndLeavesSmallWorkWhole) {
    const std::size_t processors = UsableProcessors();
    ASSERT_GE(processors, 1U);
    constexpr std::size_t kPart = 1000;
    EXPECT_EQ(PartsFor(0, kPart, 0), 1U);
    EXPECT_EQ(PartsFor(kPart * 2 - 1, kPart, 0), 1U);
    EXPECT_EQ(PartsFor(kPart * 2, kPart, 0), std::min<std::size_t>(2, processors));
    const std::size_t many = PartsFor(kPart * 1000, kPart, 0);
    EXPECT_EQ(many, std::min<std::size_t>(processors, 16));
    // A count of threads given stands in for the processors, up to the same most.
    EXPECT_EQ(PartsFor(kPart * 1000, kPart, 1), 1U);
    EXPECT_EQ(PartsFor(kPart * 1000, kPart, 3), 3U);
    EXPECT_EQ(PartsFor(kPart * 2, kPart, 3), 2U);
    EXPECT_EQ(PartsFor(kPart * 1000, kPart, 40), 16U);
}

}  // namespace
