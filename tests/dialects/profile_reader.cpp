// Prints what the Win32 profile functions read from each .ini file named on the command line, for
// the windows dialect's conformance test. For each file: "F path", then for each section that
// GetPrivateProfileSectionNamesW lists "S name", each line GetPrivateProfileSectionW gives it
// "L line", and each key GetPrivateProfileStringW lists "K key<TAB>value" with the value it reads.
// Text is UTF-8, with backslash, tab and line feed escaped as \\, \t and \n.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kSize = 1 << 20;

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    }
    std::string escaped;
    for (const char c : out) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The strings of a list that ends with an empty one, as the profile functions give them.
std::vector<const wchar_t*> Strings(const std::vector<wchar_t>& list, DWORD length) {
    std::vector<const wchar_t*> out;
    for (DWORD at = 0; at < length && list[at] != L'\0'; at += lstrlenW(&list[at]) + 1) {
        out.push_back(&list[at]);
    }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Line feeds as they are, not made CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<wchar_t> names(kSize);
    std::vector<wchar_t> lines(kSize);
    std::vector<wchar_t> keys(kSize);
    std::vector<wchar_t> value(kSize);
    for (int i = 1; i < argc; ++i) {
        const wchar_t* file = argv[i];
        std::printf("F %s\n", Utf8(file).c_str());
        const DWORD named = GetPrivateProfileSectionNamesW(names.data(), kSize, file);
        for (const wchar_t* section : Strings(names, named)) {
            std::printf("S %s\n", Utf8(section).c_str());
            const DWORD held = GetPrivateProfileSectionW(section, lines.data(), kSize, file);
            for (const wchar_t* line : Strings(lines, held)) {
                std::printf("L %s\n", Utf8(line).c_str());
            }
            const DWORD listed =
                GetPrivateProfileStringW(section, nullptr, L"", keys.data(), kSize, file);
            for (const wchar_t* key : Strings(keys, listed)) {
                GetPrivateProfileStringW(section, key, L"", value.data(), kSize, file);
                std::printf("K %s\t%s\n", Utf8(key).c_str(), Utf8(value.data()).c_str());
            }
        }
    }
    return 0;
}
