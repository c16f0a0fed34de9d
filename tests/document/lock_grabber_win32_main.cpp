// Another writer that keeps trying: halvet-lock-grabber PATH MS LOG takes the exclusive lock of the
// settings file at PATH without waiting, again and again for MS milliseconds; each time it gets
// it, it reads the file, sets a key of its own, saves, and adds the key's name to LOG.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <halvet/halvet.hpp>
#include <string>

namespace {

std::string Utf8(const wchar_t* wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string path = Utf8(argv[1]);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoul(argv[2]));
    FILE* log = ::_wfopen(argv[3], L"wb");
    if (log == nullptr) {
        return 1;
    }
    for (int n = 0; std::chrono::steady_clock::now() < end;) {
        HalvetLock lock;
        if (lock.Lock(path, HalvetLock::Kind::Exclusive, std::chrono::milliseconds{0}) !=
            HalvetLock::Status::Held) {
            continue;
        }
        Halvet doc;
        doc.Path(path);
        const std::string key = "g" + std::to_string(n++);
        if (doc.Read() && doc.SetValue("s", key, "v") && doc.Save()) {
            (void)std::fprintf(log, "%s\n", key.c_str());
            (void)std::fflush(log);
        }
    }
    return std::fclose(log) == 0 ? 0 : 1;
}
