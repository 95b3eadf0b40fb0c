/*
 * Checks the rules behind opening the page in a browser: which executable paths to try and in what
 * order, how the first usable one is picked, where the browser profile lives under the Windows and
 * Linux rules, the command line the browser gets, and where a named program is looked for. Each
 * test builds a fixed EnvEntries list and wraps find_env_ignoring_case in an EnvLookup, so the
 * rules read that list rather than the process environment. Every test is a table of cases, and
 * describe() prints the environment of a case that fails.
 */
#include "browser.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

// Writes each entry as "name=value; ", so a failing expectation shows which environment produced
// it; an empty list gives an empty string.
std::string describe(const EnvEntries& env) {
    std::ostringstream out;
    for (const auto& [name, value] : env) out << name << "=" << value << "; ";
    return out.str();
}

const std::string kEdgeX86 = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kEdge64 = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kEdgeUser = "C:\\Users\\ana\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kChrome64 = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::string kChromeX86 = "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe";
const std::string kChromeUser = "C:\\Users\\ana\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe";

TEST(BrowserCandidates, FollowWindowsPreferenceOrder) {
    struct Case {
        EnvEntries env;
        std::vector<std::string> want;
    };
    // Later cases pick entries by index (0 is the 32-bit program folder, 1 the 64-bit one, 2 the
    // user's local data folder), so this order must stay as it is.
    const EnvEntries full = {{"PROGRAMFILES(X86)", "C:\\Program Files (x86)"},
                             {"PROGRAMFILES", "C:\\Program Files"},
                             {"LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local"}};
    // The row numbers in these comments count from 1 in the six-path list of the first case; each
    // browser has three roots, and a root whose variable is empty or unset drops only its own two
    // rows.
    const Case cases[] = {
        // Edge before Chrome; Edge's 32-bit folder first, Chrome's 64-bit folder first.
        {full, {kEdgeX86, kEdge64, kEdgeUser, kChrome64, kChromeX86, kChromeUser}},
        // 32-bit Windows: no PROGRAMFILES(X86), empty or unset, drops rows 1 and 5 only.
        {{{"PROGRAMFILES(X86)", ""}, full[1], full[2]}, {kEdge64, kEdgeUser, kChrome64, kChromeUser}},
        {{full[1], full[2]}, {kEdge64, kEdgeUser, kChrome64, kChromeUser}},
        // No LOCALAPPDATA drops rows 3 and 6.
        {{full[0], full[1], {"LOCALAPPDATA", ""}}, {kEdgeX86, kEdge64, kChrome64, kChromeX86}},
        // Names are matched without regard to case.
        {{{"ProgramFiles(x86)", "C:\\Program Files (x86)"}, {"programfiles", "C:\\Program Files"}},
         {kEdgeX86, kEdge64, kChrome64, kChromeX86}},
        // Paths are cleaned: repeated or trailing separators, forward slashes, "." and "..".
        {{{"PROGRAMFILES", "C:\\\\Program Files\\\\"}}, {kEdge64, kChrome64}},
        {{{"PROGRAMFILES", "C:/Program Files/./x/.."}}, {kEdge64, kChrome64}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const EnvEntries& env = c.env;
        // The lambda refers to c.env, which lives as long as the cases array, so it is valid for
        // the whole iteration.
        const EnvLookup lookup = [&env](std::string_view name) { return find_env_ignoring_case(env, name); };
        // The Windows rules are called directly, so this test runs on any host.
        EXPECT_EQ(c.want, windows_rules::browser_candidates(lookup)) << describe(c.env);
    }
}

// first_usable goes through the candidates in list order and returns the first one the probe
// accepts, or nullopt when it accepts none; the set stands in for the paths that probe accepts.
TEST(BrowserCandidates, FirstUsablePassesOverWhatTheProbeRefuses) {
    const std::vector<std::string> candidates = {kEdgeX86, kEdge64, kChrome64};
    struct Case {
        std::set<std::string> usable;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {{kEdgeX86, kEdge64, kChrome64}, kEdgeX86},
        {{kEdge64, kChrome64}, kEdge64},  // e.g. a directory named msedge.exe at the first path
        {{kChrome64}, kChrome64},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The probe accepts exactly the paths in the case's set, so the answer depends only on
        // list order.
        const auto got = first_usable(candidates, [&](const std::string& path) { return c.usable.count(path) > 0; });
        EXPECT_EQ(c.want, got) << c.usable.size() << " usable";
    }
}

// The Linux rule takes XDG_DATA_HOME (its trailing slash dropped) before HOME plus ".local/share";
// the Windows rule takes only LOCALAPPDATA.
TEST(ProfileFolder, LivesInTheUsersDataFolder) {
    struct Case {
        EnvEntries env;
        std::string windows, linux;
    };
    const Case cases[] = {
        {{{"LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local"}, {"HOME", "/home/ana"}},
         "C:\\Users\\ana\\AppData\\Local\\Quenor Global Inventory\\BrowserProfile",
         "/home/ana/.local/share/Quenor Global Inventory/BrowserProfile"},
        // Without LOCALAPPDATA the folder is relative to the working folder.
        {{{"XDG_DATA_HOME", "/data/ana/"}, {"HOME", "/home/ana"}},
         "Quenor Global Inventory\\BrowserProfile",
         "/data/ana/Quenor Global Inventory/BrowserProfile"},
    };
    for (const auto& c : cases) {
        const EnvEntries& env = c.env;
        const EnvLookup lookup = [&env](std::string_view name) { return find_env_ignoring_case(env, name); };
        // Both rules get the same lookup, so a case holding variables for both systems checks them
        // side by side.
        EXPECT_EQ(c.windows, windows_rules::profile_folder(lookup)) << describe(c.env);
        EXPECT_EQ(c.linux, linux_rules::profile_folder(lookup)) << describe(c.env);
    }
}

TEST(BrowserArguments, AreTheSixAppWindowSwitchesInOrder) {
    const std::string profile = "C:\\Users\\ana\\AppData\\Local\\Quenor Global Inventory\\BrowserProfile";
    const std::vector<std::string> six = {
        "--app=http://127.0.0.1:50123/",
        "--start-maximized",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=TranslateUI",
        "--user-data-dir=" + profile,
    };
    EXPECT_EQ(six, browser_arguments("http://127.0.0.1:50123/", profile));

    // The root form is the same six switches with --no-sandbox added at the end.
    auto as_root = six;
    as_root.push_back("--no-sandbox");
    EXPECT_EQ(as_root, browser_arguments("http://127.0.0.1:50123/", profile, true));
}

// search_path_candidates takes the program name, the system folder and a PATH value split at ';'.
// The system folder comes first, then each PATH entry that is a full drive path or a network
// share, with quotes removed and no doubled separator (so "C:\\Tools\\" gives
// "C:\\Tools\\cmd.exe"). An empty system folder adds nothing.
TEST(Openers, AreLookedForInTheSystemFolderThenFullPathsOfPathOnly) {
    struct Case {
        const char* what;
        std::string system, path;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"system folder first", "C:\\Windows\\system32", "C:\\Windows;C:\\Tools\\",
         {"C:\\Windows\\system32\\cmd.exe", "C:\\Windows\\cmd.exe", "C:\\Tools\\cmd.exe"}},
        // Entries naming no full path would be taken from the working folder: left out.
        {"relative entries left out", "C:\\Windows\\system32", ".;;bin;C:relative;\\rooted-no-drive; ;..\\up",
         {"C:\\Windows\\system32\\cmd.exe"}},
        {"quoted and network entries", "", "\"C:\\Program Files\\x\";\\\\server\\share",
         {"C:\\Program Files\\x\\cmd.exe", "\\\\server\\share\\cmd.exe"}},
        {"nothing known", "", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, windows_rules::search_path_candidates("cmd.exe", c.system, c.path)) << c.what;
}

}  // namespace
