#include "parts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cstddef>
#include <thread>

namespace {

using halvet::detail::PartsFor;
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

// The parts wait for each other at a barrier, which returns only once every part has reached it:
// were any two not running at once, the test would never end.
TEST(Parts, TogetherRunEveryPartAtOnceWithTheirCount) {
    for (const std::size_t parts : {std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
        std::array<std::atomic<int>, 16> runs{};
        std::atomic<std::size_t> counted{0};
        std::barrier meeting(static_cast<std::ptrdiff_t>(parts));
        std::atomic<std::size_t> beforeAll{0};
        RunTogether(parts, [&](std::size_t i, std::size_t count) {
            counted = count;
            ++beforeAll;
            meeting.arrive_and_wait();
            EXPECT_EQ(beforeAll.load(), count) << "a part went on before all had arrived";
            ++runs.at(i);
        });
        ASSERT_EQ(counted.load(), parts) << "threads could be had on this machine";
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs.at(i).load(), i < parts ? 1 : 0) << "part " << i << " of " << parts;
        }
    }
}

TEST(Parts, SplitsByProcessorsAndLeavesSmallWorkWhole) {
    const std::size_t processors = UsableProcessors();
    ASSERT_GE(processors, 1U);
    constexpr std::size_t kPart = 1000;
    EXPECT_EQ(PartsFor(0, kPart), 1U);
    EXPECT_EQ(PartsFor(kPart * 2 - 1, kPart), 1U);
    EXPECT_EQ(PartsFor(kPart * 2, kPart), std::min<std::size_t>(2, processors));
    const std::size_t many = PartsFor(kPart * 1000, kPart);
    EXPECT_EQ(many, std::min<std::size_t>(processors, 16));
}

}  // namespace
