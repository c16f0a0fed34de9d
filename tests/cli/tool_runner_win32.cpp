// Runs the tool through CreateProcessW, its output through pipes that two threads drain.

#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>
#include <thread>

#include "tool_runner.hpp"

namespace halvet::test {

namespace {

std::wstring Widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// Quotes one argument so that the C runtime's parser gives it back unchanged: backslashes count
// only before a quote.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\r\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

void Drain(HANDLE pipe, std::string& sink) {
    std::array<char, 4096> chunk{};
    DWORD got = 0;
    while (::ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) != 0 &&
           got > 0) {
        sink.append(chunk.data(), got);
    }
    ::CloseHandle(pipe);
}

// The text FormatMessage gives for a Win32 error code, as the tool prints it.
std::string SystemText(DWORD error) {
    std::array<char, 512> text{};
    DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                         0, text.data(), static_cast<DWORD>(text.size()), nullptr);
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
        --length;
    }
    EXPECT_GT(length, 0U) << "no text for error " << error;
    return {text.data(), length};
}

}  // namespace

// Windows cannot tell a missing folder from a path that goes on below a file, so set takes both
// for a new file and fails to write it.
SystemTexts TextsOfThisSystem() {
    const std::string pathNotFound = SystemText(ERROR_PATH_NOT_FOUND);
    return {SystemText(ERROR_FILE_NOT_FOUND), pathNotFound, pathNotFound, "NUL", "\\"};
}

ToolRun RunTool(const std::vector<std::string>& args, const char* stdoutPath,
                const char* stdinPath) {
    ToolRun run;
    std::wstring program = Widen(HALVET_TOOL);
    std::replace(program.begin(), program.end(), L'/', L'\\');
    std::wstring commandLine = Quoted(program);
    for (const std::string& arg : args) {
        commandLine += L' ';
        commandLine += Quoted(Widen(arg));
    }

    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (::CreatePipe(&outRead, &outWrite, &inherited, 0) == 0 ||
        ::CreatePipe(&errRead, &errWrite, &inherited, 0) == 0) {
        ADD_FAILURE() << "CreatePipe failed";
        return run;
    }
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    if (stdoutPath != nullptr) {
        ::CloseHandle(outWrite);
        outWrite = ::CreateFileW(Widen(stdoutPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
    }
    HANDLE input =
        ::CreateFileW(stdinPath != nullptr ? Widen(stdinPath).c_str() : L"NUL", GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    // Wine now and then fails to start a process with ERROR_INTERNAL_ERROR while many start at
    // once; another try starts it.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 5 && started == 0; ++attempt) {
        if (attempt > 0) {
            ::Sleep(10);
        }
        started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                   nullptr, nullptr, &startup, &process);
        if (started == 0 && ::GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    ::CloseHandle(input);
    if (started == 0) {
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        ADD_FAILURE() << "cannot start " << HALVET_TOOL << ": error " << ::GetLastError();
        return run;
    }
    // Both pipes are drained together, so a child that fills one cannot block on it.
    std::thread errReader(Drain, errRead, std::ref(run.err));
    Drain(outRead, run.out);
    errReader.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    run.status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return run;
}

}  // namespace halvet::test
