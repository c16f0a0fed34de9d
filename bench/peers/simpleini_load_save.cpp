// The SimpleIni row of the comparison: halvet-peer-simpleini IN OUT loads IN with LoadFile and
// writes it to OUT with SaveFile. Keys of one name are all kept, as Halvet keeps them.

#include <SimpleIni.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        (void)std::fputs("usage: halvet-peer-simpleini IN OUT\n", stderr);
        return 2;
    }
    CSimpleIniA ini(true, true);
    if (ini.LoadFile(argv[1]) < 0) {
        (void)std::fprintf(stderr, "%s: cannot load\n", argv[1]);
        return 3;
    }
    if (ini.SaveFile(argv[2]) < 0) {
        (void)std::fprintf(stderr, "%s: cannot save\n", argv[2]);
        return 3;
    }
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    std::printf("%zu sections\n", sections.size());
    return 0;
}
