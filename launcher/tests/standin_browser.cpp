// A stand-in for Edge/Chrome in the Wine tests of the launcher (launcher_e2e_test.py), placed at
// a browser's install path inside the Wine prefix. Like the real browser it keeps one process per
// profile: when another stand-in already holds the profile given by --user-data-dir (its hidden
// message window, titled with the profile path, or its open "lockfile"), it hands off and exits
// at once. Otherwise it takes the profile, fetches the page at --app=, and runs until told to quit.
//
// Everything goes to the folder named by QUENOR_STANDIN_DIR (a Windows path):
//   args-<pid>.txt      its own path, then one line per argument
//   handoff-<pid>       when it handed off
//   response-<pid>.bin  the raw HTTP response to GET <app url>
//   quit                created by the test: every stand-in exits
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Written under a temporary name, then renamed, so the test never reads half a file.
void write_file(const std::wstring& path, const std::string& bytes) {
    const std::wstring part = path + L".part";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::wstring value_of(const std::vector<std::wstring>& args, const std::wstring& prefix) {
    for (const auto& arg : args)
        if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
    return {};
}

// GET <url> ("http://127.0.0.1:<port>/...") with Connection: close; the whole raw response.
std::string fetch(const std::string& url) {
    const std::string rest = url.substr(url.find("://") + 3);
    const std::string host_port = rest.substr(0, rest.find('/'));
    const std::string path = rest.find('/') == std::string::npos ? "/" : rest.substr(rest.find('/'));
    const int port = std::stoi(host_port.substr(host_port.find(':') + 1));

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(u_short(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host_port + "\r\nConnection: close\r\n\r\n";
        send(s, request.data(), int(request.size()), 0);
        char buffer[65536];
        for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, size_t(n));
    }
    closesocket(s);
    return response;
}

}  // namespace

int main() {
    wchar_t dir_buffer[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"QUENOR_STANDIN_DIR", dir_buffer, MAX_PATH)) return 0;
    const std::wstring dir = dir_buffer;
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string record = narrow(self) + "\n";
    for (const auto& arg : args) record += narrow(arg) + "\n";
    write_file(dir + L"\\args-" + pid + L".txt", record);

    // As the browser does: a running one is found by its window, else by its lockfile, which it
    // keeps open for writing, shared for reading only, and deleted when closed.
    const std::wstring profile = value_of(args, L"--user-data-dir=");
    HANDLE lock = INVALID_HANDLE_VALUE;
    if (!FindWindowExW(HWND_MESSAGE, nullptr, L"Chrome_MessageWindow", profile.c_str()))
        lock = CreateFileW((profile + L"\\lockfile").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        write_file(dir + L"\\handoff-" + pid, "");
        return 0;
    }

    // QUENOR_STANDIN_HOLDS ("window", "lockfile"; both when unset) lets a test keep only one of
    // the two signs of a running browser.
    wchar_t holds_buffer[64] = L"window,lockfile";
    GetEnvironmentVariableW(L"QUENOR_STANDIN_HOLDS", holds_buffer, 64);
    const std::wstring holds = holds_buffer;
    if (holds.find(L"lockfile") == std::wstring::npos) {
        CloseHandle(lock);
        lock = INVALID_HANDLE_VALUE;
    }
    if (holds.find(L"window") != std::wstring::npos) {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"Chrome_MessageWindow";
        RegisterClassW(&window_class);
        CreateWindowW(L"Chrome_MessageWindow", profile.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                      window_class.hInstance, nullptr);
    }

    write_file(dir + L"\\response-" + pid + L".bin", fetch(narrow(value_of(args, L"--app="))));

    const std::wstring quit = dir + L"\\quit";
    while (GetFileAttributesW(quit.c_str()) == INVALID_FILE_ATTRIBUTES) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(50);
    }
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    return 0;
}
