#include "platform.hpp"

#include "browser.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

namespace {

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// One argument as the C runtime's command-line parser (CommandLineToArgvW) reads it back:
// quoted when empty or holding blanks or quotes; backslashes doubled only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The full path of `program`: as given when it names a folder, else from the system's search
// path (see windows_rules::search_path_candidates). None when it is nowhere there.
std::optional<std::string> locate_program(const std::string& program) {
    if (program.find_first_of("\\/") != std::string::npos) return program;
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    const std::string system_folder = n > 0 && n < MAX_PATH ? narrow(std::wstring_view(system, n)) : "";
    return first_usable(windows_rules::search_path_candidates(program, system_folder, env("PATH")),
                        [](const std::string& path) { return file_kind(path) == FileKind::File; });
}

}  // namespace

std::string env(std::string_view name) {
    EnvEntries entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // NAME=value entries, each ending with a NUL; the block ends with an empty entry.
        // Entries such as "=C:=C:\" (per-drive folders) start with '='.
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            const size_t equals = text.find(L'=', 1);
            if (equals == std::wstring_view::npos) continue;
            entries.emplace_back(narrow(text.substr(0, equals)), narrow(text.substr(equals + 1)));
        }
        FreeEnvironmentStringsW(block);
    }
    return find_env_ignoring_case(entries, name);
}

FileKind file_kind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Unreadable;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::File;
}

void make_folders(const std::string& path) {
    const std::wstring target = wide(path);
    for (size_t i = 1; i < target.size(); ++i)
        if (target[i] == L'\\' || target[i] == L'/')
            CreateDirectoryW(target.substr(0, i).c_str(), nullptr);
    CreateDirectoryW(target.c_str(), nullptr);
}

std::optional<Process> start_process(const std::string& program,
                                     const std::vector<std::string>& args) {
    const std::optional<std::string> located = locate_program(program);
    if (!located) return std::nullopt;
    const std::wstring path = wide(*located);
    std::wstring line;
    append_quoted(line, path);
    for (const auto& arg : args) {
        line += L' ';
        append_quoted(line, wide(arg));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The program by its full path: given no application name, Windows would look for the first
    // word of the command line in the launcher's folder and the working folder first.
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return std::nullopt;
    CloseHandle(info.hThread);
    return Process{static_cast<long long>(info.dwProcessId), info.hProcess};
}

void wait_for_exit(Process& process) {
    WaitForSingleObject(process.handle, INFINITE);
    CloseHandle(process.handle);
    process.handle = nullptr;
}

bool profile_held_by_another(const std::string& profile_dir, const Process& ended) {
    // A running browser owns a message-only window of this class, titled with its profile path.
    const std::wstring profile = wide(profile_dir);
    if (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"Chrome_MessageWindow", profile.c_str())) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != 0 && static_cast<long long>(owner) != ended.id) return true;
    }
    // It also keeps "lockfile" in the profile open for writing, shared for reading only; opening
    // it without sharing writes fails while that holds.
    const HANDLE lock = CreateFileW((profile + L"\\lockfile").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (lock == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(lock);
    return false;
}

bool browser_needs_no_sandbox() { return false; }

void block_forever() {
    for (;;) Sleep(INFINITE);
}

void end_process() {
    TerminateProcess(GetCurrentProcess(), 0);
    ExitProcess(0);  // not reached
}

}  // namespace platform
