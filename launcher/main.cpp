// Quenor Global Inventory's desktop launcher. It carries the built page, serves it on the
// loopback interface at a port the system picks, opens it in Edge or Chrome as an app window with
// a browser profile of its own, and exits after that browser has closed. It takes no options and
// shows nothing: every failure is silent and the exit status is always 0.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "browser.hpp"
#include "embedded_page.hpp"
#include "page_server.hpp"
#include "platform.hpp"

namespace {

constexpr auto kShutdownGrace = std::chrono::milliseconds(1200);
constexpr auto kProfileHolderPoll = std::chrono::milliseconds(500);

enum class LaunchResult { Browser, Fallback, StartFailed };

struct Launch {
    LaunchResult result;
    std::optional<platform::Process> watched;  // none when nothing could be started
    std::string profile_dir;                   // the browser's, when one was started
};

// Starts the first installed browser as an app window on `url`, else the system's opener for
// web addresses; when neither starts, the last-resort opener, which is not watched.
Launch launch_app_window(const std::string& url) {
    const EnvLookup env = platform::env;
    const auto browser = first_usable(native_rules::browser_candidates(env), [](const std::string& path) {
        return platform::file_kind(path) == platform::FileKind::File;
    });

    Command command;
    std::string profile_dir;
    if (browser) {
        profile_dir = native_rules::profile_folder(env);
        platform::make_folders(profile_dir);  // a failure does not stop the launch
        command = {*browser, browser_arguments(url, profile_dir, platform::browser_needs_no_sandbox())};
    } else {
        command = native_rules::fallback_opener(url);
    }

    if (auto process = platform::start_process(command.program, command.args))
        return {browser ? LaunchResult::Browser : LaunchResult::Fallback, process, profile_dir};

    const Command last_resort = native_rules::last_resort_opener(url);
    platform::start_process(last_resort.program, last_resort.args);  // its failure is ignored
    return {LaunchResult::StartFailed, std::nullopt, {}};
}

// Waits until the started process has ended. A browser whose profile is already open hands the
// address to the process holding it and exits at once; the window then lives in that process,
// so the page is served until it lets go of the profile too.
void wait_until_closed(Launch& launch) {
    platform::wait_for_exit(*launch.watched);
    if (launch.result != LaunchResult::Browser) return;
    while (platform::profile_held_by_another(launch.profile_dir, *launch.watched))
        std::this_thread::sleep_for(kProfileHolderPoll);
}

}  // namespace

int main() {
    PageServer server(embedded_page());                    // every request answered with the page
    if (!server.start_on_loopback()) platform::end_process();  // 127.0.0.1, at a port the system picks
    Launch launch = launch_app_window(server.page_url());
    if (launch.result == LaunchResult::StartFailed) platform::block_forever();  // serve until killed
    wait_until_closed(launch);
    server.shutdown_within(kShutdownGrace);                // returns by the deadline
    // Connections still open end with the process. Ended at once, so that nothing of the runtime
    // is torn down under the server's threads.
    platform::end_process();
}
