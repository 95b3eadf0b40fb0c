// The few operating-system calls the launcher needs. One implementation per system:
// platform_windows.cpp and platform_posix.cpp. Everything else in the launcher is shared.
// Strings are UTF-8 on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value of an environment variable, or "" when it is unset. On Windows names are matched
// without regard to case, as Windows itself does.
std::string env(std::string_view name);

enum class FileKind { Unreadable, File, Directory };

// What is at `path`; Unreadable when its status cannot be read for any reason.
FileKind file_kind(const std::string& path);

// Creates `path` and any missing parent folders (mode 0755). Errors are ignored.
void make_folders(const std::string& path);

// A started process. `handle` is the Windows process handle (unused elsewhere).
struct Process {
    long long id = 0;
    void* handle = nullptr;
};

// Starts `program` with `args` (one argument each; quoted by Windows rules on Windows), with
// this process's environment and working directory and no standard input or output.
// A program without a folder is found on the executable search path; on Windows that is the
// system folder then the full paths in PATH, never the launcher's own folder or the working
// folder, where anyone who can drop a file (a downloads folder) could plant a program.
std::optional<Process> start_process(const std::string& program,
                                     const std::vector<std::string>& args);

// Waits until `process` has ended; its exit status and any error of the wait are ignored.
void wait_for_exit(Process& process);

// Whether a process other than `ended` holds the browser profile at `profile_dir`: the browser
// hands a new window to the process that already runs on a profile and then exits at once.
// Windows: the browser's hidden message window, titled with the profile path, or its open
// `lockfile`. Linux: the profile's `SingletonLock` pointing at a live process on this host.
bool profile_held_by_another(const std::string& profile_dir, const Process& ended);

// Whether the browser must be started with its sandbox disabled (Linux browsers refuse to
// start as root otherwise).
bool browser_needs_no_sandbox();

// Never returns; the server goes on answering until the process is killed.
[[noreturn]] void block_forever();

// Ends this process at once with status 0. No exit handlers or static destructors run: the
// server's threads may still be running, and tearing the runtime down under them can crash.
// The launcher writes nothing that would need flushing.
[[noreturn]] void end_process();

}  // namespace platform
