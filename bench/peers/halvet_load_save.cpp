// The Halvet rows of the comparison:
//   halvet-peer-halvet load-save IN OUT        Read IN, set Path to OUT, Save
//   halvet-peer-halvet load-save-kept IN OUT   the same with KeepLayout on
//   halvet-peer-halvet read IN                 Read alone
// Each prints the section and key counts of the model read, so the caller can check a round trip.
// With --common before the mode, the file is read in the common grammar.

#include <cstdio>
#include <halvet/halvet.hpp>
#include <string_view>

int main(int argc, char** argv) {
    const bool common = argc > 1 && std::string_view(argv[1]) == "--common";
    if (common) {
        --argc;
        ++argv;
    }
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool keepLayout = mode == "load-save-kept";
    const bool save = (mode == "load-save" || keepLayout) && argc == 4;
    if (!save && !(mode == "read" && argc == 3)) {
        (void)std::fputs(
            "usage: halvet-peer-halvet [--common] load-save|load-save-kept IN OUT | read IN\n",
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
