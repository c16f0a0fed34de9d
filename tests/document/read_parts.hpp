#pragma once

// What the tests of reads in parts share: small parts for small files, and bytes that show a part
// read into the wrong place.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "file/io.hpp"
#include "part_sizes.hpp"

namespace halvet::test {

// The least part of a read made small for one test, so that small files are read in parts.
class SmallParts {
public:
    explicit SmallParts(std::size_t minimum) : usual_(detail::ReadPartMinimum()) {
        detail::ReadPartMinimum() = minimum;
    }
    SmallParts(const SmallParts&) = delete;
    SmallParts& operator=(const SmallParts&) = delete;
    ~SmallParts() { detail::ReadPartMinimum() = usual_; }

private:
    std::size_t usual_;
};

// Bytes that tell their places apart, so that a part read into the wrong place shows.
inline std::string PlacedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 2654435761U) >> 11U);
    }
    return bytes;
}

// "" when the bytes read are the expected ones, else where they first differ.
inline std::string Difference(const detail::FileBytes& read, std::string_view expected) {
    const std::string_view got(read.Data(), read.Size());
    if (got == expected) {
        return "";
    }
    const auto first = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    return std::to_string(got.size()) + " bytes read of " + std::to_string(expected.size()) +
           ", the first difference at " + std::to_string(first.first - got.begin());
}

}  // namespace halvet::test
