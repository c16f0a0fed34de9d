// The steps of many edits in one call, each timed on the wall clock, printed to standard error:
//   halvet-bench-merge merge FILE FRAGMENT [--uncomment]
//       what the tool's merge does: FRAGMENT read as bytes and taken apart, FILE read in the
//       common grammar with the layout kept, every key of FRAGMENT checked and set in it, FILE
//       saved
//   halvet-bench-merge set-loop COUNT FILE
//       SetValue of COUNT new keys of one section in a new document, then Save to FILE
//   halvet-bench-merge read-save FILE
//       Read and Save of FILE, as the tool reads and saves it
// Each prints the section and key counts of the model saved on standard output.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <halvet/halvet.hpp>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class Steps {
public:
    void Done(const char* step) {
        const Clock::time_point now = Clock::now();
        (void)std::fprintf(stderr, "%-14s %8.1f ms\n", step,
                           std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }

private:
    Clock::time_point last_ = Clock::now();
};

void Configure(Halvet& document, const char* path) {
    document.LineGrammar(Halvet::Grammar::Common);
    document.KeepLayout(true);
    document.Path(path);
}

int Saved(Halvet& document, Steps& steps) {
    if (!document.Save()) {
        (void)std::fprintf(stderr, "%s: cannot save\n", document.Path().c_str());
        return 3;
    }
    steps.Done("save");
    std::printf("%d sections, %d keys\n", document.SectCount(), document.KeyCount());
    return 0;
}

int Merge(const char* file, const char* fragmentFile, bool uncomment) {
    Steps steps;
    std::ifstream in(fragmentFile, std::ios::binary);
    std::string bytes = "[]\n";
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    steps.Done("input");
    Halvet fragment;
    Configure(fragment, "-");
    if (!fragment.ReadBytes(bytes)) {
        (void)std::fprintf(stderr, "%s: cannot read\n", fragmentFile);
        return 3;
    }
    steps.Done("fragment read");
    Halvet document;
    Configure(document, file);
    document.Uncomment(uncomment);
    if (!document.Read()) {
        (void)std::fprintf(stderr, "%s: cannot read\n", file);
        return 3;
    }
    steps.Done("read");
    // As the tool walks the fragment: once for the checks, once to set each key.
    const Halvet grammar = [] {
        Halvet checker;
        checker.LineGrammar(Halvet::Grammar::Common);
        return checker;
    }();
    bool passed = true;
    const bool checked = fragment.VisitSettings(
        [&](std::string_view section, std::string_view key, std::string_view value) {
            passed = grammar.CheckSetting(section, key, value).reason == Halvet::Reason::None;
            return passed;
        });
    steps.Done("check");
    bool set = true;
    const bool walked = fragment.VisitSettings(
        [&](std::string_view section, std::string_view key, std::string_view value) {
            set = document.SetValue(section, key, value);
            return set;
        });
    if (!checked || !passed || !walked || !set) {
        (void)std::fprintf(stderr, "a setting was refused\n");
        return 3;
    }
    steps.Done("set");
    return Saved(document, steps);
}

int SetLoop(long count, const char* file) {
    std::vector<std::string> keys;
    for (long i = 0; i < count; ++i) {
        keys.push_back("key_" + std::to_string(i));
    }
    Steps steps;
    Halvet document;
    Configure(document, file);
    for (const std::string& key : keys) {
        if (!document.SetValue("section", key, "value")) {
            (void)std::fprintf(stderr, "SetValue failed\n");
            return 3;
        }
    }
    steps.Done("set");
    return Saved(document, steps);
}

int ReadSave(const char* file) {
    Steps steps;
    Halvet document;
    Configure(document, file);
    if (!document.Read()) {
        (void)std::fprintf(stderr, "%s: cannot read\n", file);
        return 3;
    }
    steps.Done("read");
    return Saved(document, steps);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "merge" &&
        (argc == 4 || (argc == 5 && std::string_view(argv[4]) == "--uncomment"))) {
        return Merge(argv[2], argv[3], argc == 5);
    }
    if (mode == "set-loop" && argc == 4) {
        return SetLoop(std::stol(argv[2]), argv[3]);
    }
    if (mode == "read-save" && argc == 3) {
        return ReadSave(argv[2]);
    }
    (void)std::fputs(
        "usage: halvet-bench-merge merge FILE FRAGMENT [--uncomment] | set-loop COUNT FILE | "
        "read-save FILE\n",
        stderr);
    return 2;
}
