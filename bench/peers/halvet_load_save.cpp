// The Halvet rows of the comparison:
//   halvet-peer-halvet load-save IN OUT        Read IN, set Path to OUT, Save
//   halvet-peer-halvet load-save-kept IN OUT   the same with KeepLayout on
//   halvet-peer-halvet read IN                 Read alone
//   halvet-peer-halvet read-bytes IN REPS      ReadBytes of IN's bytes, REPS times, timed
//   in-process halvet-peer-halvet read-small IN REPS      Read of IN, REPS times, timed in-process
// The first three print the section and key counts of the model read, so the caller can check a
// round trip; the timed ones print "<median ms a call> <CPU ms a call> <sections>", each call on a
// fresh object, its destruction included. With --common before the mode, the file is read in the
// common grammar.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <halvet/halvet.hpp>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "durable_save.hpp"

namespace {

int Timed(bool common, std::string_view mode, const char* path, long reps) {
    std::string text;
    if (mode == "read-bytes") {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<double> walls;
    std::int32_t sections = 0;
    const double cpuBefore = halvet::bench::CpuSeconds();
    for (long i = 0; i < reps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        {
            Halvet document;
            document.LineGrammar(common ? Halvet::Grammar::Common : Halvet::Grammar::Exact);
            bool read = false;
            if (mode == "read-bytes") {
                read = document.ReadBytes(text);
            } else {
                document.Path(path);
                read = document.Read();
            }
            if (!read) {
                (void)std::fprintf(stderr, "%s: cannot read\n", path);
                return 3;
            }
            sections = document.SectCount();
        }
        walls.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpu = (halvet::bench::CpuSeconds() - cpuBefore) / static_cast<double>(reps);
    std::nth_element(walls.begin(), walls.begin() + static_cast<long>(walls.size() / 2),
                     walls.end());
    std::printf("%.6f %.6f %d\n", walls[walls.size() / 2] * 1e3, cpu * 1e3, sections);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool common = argc > 1 && std::string_view(argv[1]) == "--common";
    if (common) {
        --argc;
        ++argv;
    }
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if ((mode == "read-bytes" || mode == "read-small") && argc == 4) {
        return Timed(common, mode, argv[2], std::max(1L, std::strtol(argv[3], nullptr, 10)));
    }
    const bool keepLayout = mode == "load-save-kept";
    const bool save = (mode == "load-save" || keepLayout) && argc == 4;
    if (!save && !(mode == "read" && argc == 3)) {
        (void)std::fputs(
            "usage: halvet-peer-halvet [--common] load-save|load-save-kept IN OUT | read IN | "
            "read-bytes|read-small IN REPS\n",
            stderr);
        return 2;
    }
    Halvet document;
    document.LineGrammar(common ? Halvet::Grammar::Common : Halvet::Grammar::Exact);
    document.Path(argv[2]);
    document.KeepLayout(keepLayout);
    if (!document.Read()) {
        (void)std::fprintf(stderr, "%s: cannot read\n", argv[2]);
        return 3;
    }
    std::printf("%d sections, %d keys\n", document.SectCount(), document.KeyCount());
    if (save) {
        document.Path(argv[3]);
        if (!document.Save()) {
            (void)std::fprintf(stderr, "%s: cannot save\n", argv[3]);
            return 3;
        }
    }
    return 0;
}
