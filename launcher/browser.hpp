// Browser discovery and the app-window command: pure functions of their inputs, so the rules of
// both systems are unit-tested on Linux. main.cpp ties them to the platform.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Looks an environment variable up by name; "" when unset.
using EnvLookup = std::function<std::string(std::string_view name)>;
// What is at a path: true when it can be started as a program (exists, not a directory).
using FileProbe = std::function<bool(const std::string& path)>;

struct Command {
    std::string program;
    std::vector<std::string> args;
};

// An environment block as NAME=value pairs, looked up as Windows does: names without regard to
// case, the first match wins.
using EnvEntries = std::vector<std::pair<std::string, std::string>>;
std::string find_env_ignoring_case(const EnvEntries& entries, std::string_view name);

// The first candidate the probe accepts, in order.
std::optional<std::string> first_usable(const std::vector<std::string>& candidates,
                                        const FileProbe& usable);

// The app-window arguments, in order: --app, --start-maximized, --no-first-run,
// --no-default-browser-check, --disable-features=TranslateUI, --user-data-dir.
// `no_sandbox` appends --no-sandbox (Linux as root only).
std::vector<std::string> browser_arguments(const std::string& url, const std::string& profile_dir,
                                           bool no_sandbox = false);

namespace windows_rules {
// Joins parts with '\' and cleans the result: repeated separators, "." and "x\.." removed.
std::string join_path(const std::vector<std::string_view>& parts);
// Edge then Chrome, from PROGRAMFILES(X86), PROGRAMFILES and LOCALAPPDATA (rows with an
// empty or unset variable are left out).
std::vector<std::string> browser_candidates(const EnvLookup& env);
// LOCALAPPDATA\Quenor Global Inventory\BrowserProfile.
std::string profile_folder(const EnvLookup& env);
// rundll32.exe url.dll,FileProtocolHandler <url>
Command fallback_opener(const std::string& url);
// cmd.exe /c start "" <url>
Command last_resort_opener(const std::string& url);
// Where a program named without a folder is looked for, in order: the system folder, then each
// folder in `path_variable` (';'-separated, quotes allowed) given as a full path ("C:\...",
// "\\server\..."). Relative entries, which would mean the working folder, are left out, and
// the program's own folder is never among them.
std::vector<std::string> search_path_candidates(const std::string& program, const std::string& system_folder,
                                                const std::string& path_variable);
}  // namespace windows_rules

namespace linux_rules {
// Edge, Chrome, then Chromium at their usual install paths.
std::vector<std::string> browser_candidates(const EnvLookup& env);
// $XDG_DATA_HOME (else ~/.local/share)/Quenor Global Inventory/BrowserProfile.
std::string profile_folder(const EnvLookup& env);
// xdg-open <url>
Command fallback_opener(const std::string& url);
// sh -c 'xdg-open "$1" || x-www-browser "$1"' sh <url>
Command last_resort_opener(const std::string& url);
}  // namespace linux_rules

#if defined(_WIN32)
namespace native_rules = windows_rules;
#else
namespace native_rules = linux_rules;
#endif
