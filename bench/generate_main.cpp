// halvet-bench-generate SIZE FILE: writes the benchmark's settings file of SIZE bytes (a number,
// optionally followed by K, M or G for KiB, MiB or GiB).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "generator.hpp"

namespace {

bool ParseSize(const std::string& text, std::size_t& size) {
    char* end = nullptr;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str()) {
        return false;
    }
    const std::string unit(end);
    unsigned shift = 0;
    if (unit == "K") {
        shift = 10;
    } else if (unit == "M") {
        shift = 20;
    } else if (unit == "G") {
        shift = 30;
    } else if (!unit.empty()) {
        return false;
    }
    size = static_cast<std::size_t>(number) << shift;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t size = 0;
    if (argc != 3 || !ParseSize(argv[1], size)) {
        std::cerr << "usage: halvet-bench-generate SIZE[K|M|G] FILE\n";
        return 2;
    }
    const std::string text = halvet::bench::GenerateIni(size);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        std::perror(argv[2]);
        return 3;
    }
    return 0;
}
