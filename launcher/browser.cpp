/*
 * Builds the launcher's browser choices from plain inputs: a case-blind environment lookup, the
 * first path a probe accepts, the app-window argument list, and per-system rules for install
 * paths, the profile folder and the openers used when no browser is found. Windows paths all pass
 * through join_path, which cleans them by text alone, so candidates and the profile folder come
 * out in one form. The environment and the file probe are passed in, so nothing here reads the
 * real system.
 */
#include "browser.hpp"

#include <algorithm>
#include <cctype>

namespace {

// Sizes are compared first so std::equal never reads past the end of b. Each byte goes through
// unsigned char so tolower gets a valid value for bytes above 127.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool is_windows_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Scans in entry order, so with both "Path" and "PATH" present the earlier entry wins. An absent
// name gives "", the same as an empty value.
std::string find_env_ignoring_case(const EnvEntries& entries, std::string_view name) {
    for (const auto& [key, value] : entries)
        if (same_ignoring_case(key, name)) return value;
    return {};
}

std::optional<std::string> first_usable(const std::vector<std::string>& candidates,
                                        const FileProbe& usable) {
    for (const auto& path : candidates)
        if (usable(path)) return path;
    return std::nullopt;
}

std::vector<std::string> browser_arguments(const std::string& url, const std::string& profile_dir,
                                           bool no_sandbox) {
    std::vector<std::string> args = {
        "--app=" + url,
        "--start-maximized",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=TranslateUI",
        "--user-data-dir=" + profile_dir,
    };
    if (no_sandbox) args.push_back("--no-sandbox");
    return args;
}

namespace windows_rules {

// Empty parts are skipped before joining, so an unset variable adds no stray separator: {"", "x"}
// gives "x", not "\x".
std::string join_path(const std::vector<std::string_view>& parts) {
    std::string joined;
    for (auto part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '\\';
        joined += part;
    }

    // Volume ("C:"), then whether the rest is rooted, then the cleaned elements.
    std::string_view rest = joined;
    std::string volume;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        volume = rest.substr(0, 2);
        rest.remove_prefix(2);
    } else if (rest.size() >= 2 && is_windows_separator(rest[0]) &&
               is_windows_separator(rest[1])) {
        // Only one of the two separators goes into the volume; the other stays in rest and makes
        // it rooted. For example, "\\srv\share\..\x" becomes "\" + "\" + "srv\x" = "\\srv\x".
        volume = "\\";  // a network path keeps its leading "\\"
        rest.remove_prefix(1);
    }
    const bool rooted = !rest.empty() && is_windows_separator(rest[0]);

    std::vector<std::string_view> elements;
    while (!rest.empty()) {
        const auto end = std::find_if(rest.begin(), rest.end(), is_windows_separator);
        const std::string_view element(rest.data(), static_cast<size_t>(end - rest.begin()));
        rest.remove_prefix(element.size());
        if (!rest.empty()) rest.remove_prefix(1);
        if (element.empty() || element == ".") continue;
        // A ".." removes the element before it unless that element is itself "..", so a relative
        // path keeps its leading ones ("..\..\a" stays). For example, "C:\a\.\b\..\c" gives
        // "C:\a\c".
        if (element == ".." && !elements.empty() && elements.back() != "..") {
            elements.pop_back();
        } else if (element == ".." && rooted) {
            continue;  // nothing above the root
        } else {
            elements.push_back(element);
        }
    }

    std::string clean = volume;
    if (rooted) clean += '\\';
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) clean += '\\';
        clean += elements[i];
    }
    // An empty result, from all-empty parts or from "a\..", becomes ".".
    return clean.empty() ? "." : clean;
}

std::vector<std::string> browser_candidates(const EnvLookup& env) {
    struct Row {
        const char* variable;
        const char* vendor;
        const char* product;
        const char* executable;
    };
    // Edge before Chrome; Edge's 32-bit folder first, Chrome's 64-bit folder first; the
    // per-user folder last for each.
    static constexpr Row rows[] = {
        {"PROGRAMFILES(X86)", "Microsoft", "Edge", "msedge.exe"},
        {"PROGRAMFILES", "Microsoft", "Edge", "msedge.exe"},
        {"LOCALAPPDATA", "Microsoft", "Edge", "msedge.exe"},
        {"PROGRAMFILES", "Google", "Chrome", "chrome.exe"},
        {"PROGRAMFILES(X86)", "Google", "Chrome", "chrome.exe"},
        {"LOCALAPPDATA", "Google", "Chrome", "chrome.exe"},
    };
    std::vector<std::string> candidates;
    // The row order is the order first_usable probes in, so an installed Edge is chosen even when
    // Chrome is installed too.
    for (const Row& row : rows) {
        const std::string root = env(row.variable);
        if (root.empty()) continue;
        candidates.push_back(join_path({root, row.vendor, row.product, "Application", row.executable}));
    }
    return candidates;
}

std::string profile_folder(const EnvLookup& env) {
    // When LOCALAPPDATA is unset, its empty part is skipped and the result is the relative "Quenor
    // Global Inventory\BrowserProfile".
    return join_path({env("LOCALAPPDATA"), "Quenor Global Inventory", "BrowserProfile"});
}

Command fallback_opener(const std::string& url) {
    return {"rundll32.exe", {"url.dll,FileProtocolHandler", url}};
}

Command last_resort_opener(const std::string& url) {
    // The empty argument fills start's window-title slot, so a quoted URL is not taken as the
    // title.
    return {"cmd.exe", {"/c", "start", "", url}};
}

namespace {

bool is_full_path(std::string_view folder) {
    // A separator is required after the drive letter: "C:tools" is relative to that drive's
    // current folder and is rejected.
    const bool drive = folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) &&
                       folder[1] == ':' && is_windows_separator(folder[2]);
    const bool network = folder.size() >= 3 && is_windows_separator(folder[0]) && is_windows_separator(folder[1]);
    return drive || network;
}

}  // namespace

std::vector<std::string> search_path_candidates(const std::string& program, const std::string& system_folder,
                                                const std::string& path_variable) {
    std::vector<std::string> candidates;
    const auto add = [&](std::string_view folder) {
        if (is_full_path(folder)) candidates.push_back(join_path({folder, program}));
    };
    add(system_folder);
    std::string_view rest = path_variable;
    while (!rest.empty()) {
        // A trailing ';' or an empty entry gives an empty folder, which is_full_path rejects. For
        // example, ' "C:\Tools" ;' yields C:\Tools\<program>.
        const size_t semicolon = rest.find(';');
        std::string_view folder = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        while (!folder.empty() && folder.front() == ' ') folder.remove_prefix(1);
        while (!folder.empty() && folder.back() == ' ') folder.remove_suffix(1);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        add(folder);
    }
    return candidates;
}

}  // namespace windows_rules

namespace linux_rules {

std::vector<std::string> browser_candidates(const EnvLookup&) {
    return {
        "/opt/microsoft/msedge/msedge",
        "/usr/bin/microsoft-edge",
        "/usr/bin/microsoft-edge-stable",
        "/opt/google/chrome/chrome",
        "/usr/bin/google-chrome",
        "/usr/bin/google-chrome-stable",
        "/usr/bin/chromium",
        "/usr/bin/chromium-browser",
    };
}

std::string profile_folder(const EnvLookup& env) {
    std::string data_home = env("XDG_DATA_HOME");
    if (data_home.empty()) {
        const std::string home = env("HOME");
        // With HOME unset as well, the folder falls back to the relative ".local/share".
        data_home = home.empty() ? ".local/share" : home + "/.local/share";
    }
    while (data_home.size() > 1 && data_home.back() == '/') data_home.pop_back();
    return data_home + "/Quenor Global Inventory/BrowserProfile";
}

Command fallback_opener(const std::string& url) { return {"xdg-open", {url}}; }

Command last_resort_opener(const std::string& url) {
    // The URL reaches the script as $1, after "sh" fills $0, so it is never parsed as shell text.
    // The quotes keep it a single word.
    return {"sh", {"-c", "xdg-open \"$1\" || x-www-browser \"$1\"", "sh", url}};
}

}  // namespace linux_rules
