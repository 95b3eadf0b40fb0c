/*
 * Carries out the platform calls with POSIX functions: getenv, stat and mkdir for the environment
 * and files, posix_spawnp for new processes with all three standard streams on /dev/null, and
 * waitpid, retried when a signal interrupts it. The profile check reads the browser's
 * SingletonLock link and counts it only when it names this host and a live process other than the
 * one that ended.
 */
#include "platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment, handed whole to each spawned program.
extern char** environ;

namespace platform {

std::string env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? value : "";
}

FileKind file_kind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileKind::Unreadable;
    return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::File;
}

void make_folders(const std::string& path) {
    // The search starts at index 1 so a leading '/' gives no empty prefix: "/a/b/c" makes "/a",
    // then "/a/b", then the whole path, and failures such as an existing folder are ignored.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

std::optional<Process> start_process(const std::string& program,
                                     const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // No standard input or output: all three go to /dev/null.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

    pid_t pid = 0;
    // posix_spawnp searches PATH for a bare name and reports a failed exec as an error.
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::nullopt;
    return Process{pid, nullptr};
}

void wait_for_exit(Process& process) {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(process.id), &status, 0) < 0 && errno == EINTR) {
    }
}

bool profile_held_by_another(const std::string& profile_dir, const Process& ended) {
    // The browser keeps "SingletonLock" -> "<host>-<pid>" while it runs. A crashed browser leaves
    // the link behind, so the holder must be alive and on this host.
    char target[512];
    // readlink adds no terminating NUL, so n serves as the length; a missing link or a plain file
    // gives -1.
    const ssize_t n = ::readlink((profile_dir + "/SingletonLock").c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string link(target, static_cast<size_t>(n));
    // The last dash splits host from process id, since host names may hold dashes: "my-host-4242"
    // gives "my-host" and 4242.
    const size_t dash = link.rfind('-');
    if (dash == std::string::npos) return false;

    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || link.substr(0, dash) != host) return false;

    char* end = nullptr;
    const long pid = std::strtol(link.c_str() + dash + 1, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == ended.id) return false;
    // Signal 0 only checks that the process exists; EPERM means it exists but belongs to another
    // user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool browser_needs_no_sandbox() { return ::geteuid() == 0; }

void block_forever() {
    for (;;) ::pause();
}

void end_process() { ::_exit(0); }

}  // namespace platform
