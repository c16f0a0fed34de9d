// The inih row of the comparison: halvet-peer-inih IN parses IN with ini_parse and a handler that
// only counts, so it keeps no model and writes nothing: the floor of a pure parse.

#include <ini.h>

#include <cstdio>
#include <string>

namespace {

struct Counts {
    long sections = 0;
    long keys = 0;
    std::string lastSection;
};

int Count(void* user, const char* section, const char* /*name*/, const char* /*value*/) {
    auto* counts = static_cast<Counts*>(user);
    // inih reports no headers, only the section of each key; a change of name starts a section.
    if (counts->keys == 0 || counts->lastSection != section) {
        ++counts->sections;
        counts->lastSection = section;
    }
    ++counts->keys;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: halvet-peer-inih IN\n", stderr);
        return 2;
    }
    Counts counts;
    if (ini_parse(argv[1], Count, &counts) < 0) {
        (void)std::fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 3;
    }
    std::printf("%ld sections, %ld keys\n", counts.sections, counts.keys);
    return 0;
}
