// Holds a file open, shared with no one, the way another program may: halvet-file-holder PATH MS.
// Prints "held" once the file is open, then lets go after MS milliseconds, or with MS 0 when its
// standard input ends.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        return 2;
    }
    HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    if (std::fputs("held\n", stdout) < 0 || std::fflush(stdout) != 0) {
        return 1;
    }
    const unsigned long milliseconds = std::stoul(argv[2]);
    if (milliseconds > 0) {
        ::Sleep(milliseconds);
    } else {
        while (std::fgetc(stdin) != EOF) {
        }
    }
    ::CloseHandle(file);
    return 0;
}
