// Child of the kill test: reads two documents, then saves them to one file in turn, B first, until
// it is killed. It writes "r" to its standard output when it starts saving and "s" after each
// completed save, and exits with status 1 if a save fails.

#include <unistd.h>

#include <cstdio>
#include <halvet/halvet.hpp>

int main(int argc, char** argv) {
    if (argc != 4) {
        (void)std::fprintf(stderr, "usage: %s TARGET A B\n", argv[0]);
        return 2;
    }
    Halvet a;
    Halvet b;
    a.Path(argv[2]);
    b.Path(argv[3]);
    if (!a.Read() || !b.Read()) {
        return 2;
    }
    a.Path(argv[1]);
    b.Path(argv[1]);
    if (::write(STDOUT_FILENO, "r", 1) != 1) {
        return 1;
    }
    for (;;) {
        for (Halvet* doc : {&b, &a}) {
            if (!doc->Save()) {
                return 1;
            }
            if (::write(STDOUT_FILENO, "s", 1) != 1) {
                return 1;
            }
        }
    }
}
