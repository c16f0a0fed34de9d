#pragma once

// Seeded random texts: up to most pieces picked at random one after another, the same on every run
// for the same seed.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace halvet::test {

inline std::string RandomPieces(std::mt19937& random, const std::vector<std::string>& pieces,
                                int most) {
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, most);
    std::string text;
    for (int i = length(random); i > 0; --i) {
        text += pieces[pick(random)];
    }
    return text;
}

}  // namespace halvet::test
