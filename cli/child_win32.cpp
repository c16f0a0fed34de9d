#include <windows.h>

#include <climits>
#include <cstdio>
#include <string>

#include "child_process.hpp"
#include "system.hpp"

namespace halvet::cli {

namespace {

std::wstring Widen(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// One argument as CommandLineToArgvW and the C runtime split it again: quoted when it holds a
// blank or a quote, or is empty; a quote and the backslashes right before it, or before the
// closing quote, escaped.
void AppendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line.push_back(L' ');
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line.append(argument);
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

// Ctrl+C and Ctrl+Break reach every process of the console, the command's too: the tool waits
// for the command to end of them rather than letting go of FILE while it still runs.
BOOL WINAPI WaitForTheCommand(DWORD /*event*/) { return TRUE; }

}  // namespace

ChildOutcome RunChild(std::span<const std::string> command) {
    std::wstring line;
    for (const std::string& argument : command) {
        AppendArgument(line, Widen(argument));
    }
    static_cast<void>(std::fflush(nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The standard handles are inherited as the console gives them; the lock's handle is not
    // inheritable.
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &process) == 0) {
        const DWORD error = ::GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? 127 : 126, SystemErrorText(static_cast<int>(error))};
    }
    ::CloseHandle(process.hThread);
    ::SetConsoleCtrlHandler(WaitForTheCommand, TRUE);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL got = ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::SetConsoleCtrlHandler(WaitForTheCommand, FALSE);
    // Windows's exit codes are 32 bits; a shell's status is their last 8, as MSYS's sh gives it.
    return {got != 0 ? static_cast<int>(code & 0xFFU) : 126, {}};
}

}  // namespace halvet::cli
