#!/usr/bin/env python3
"""The real launcher with a stand-in browser, on one of two desks:

  linux  the Linux program. It looks for browsers only at fixed install paths and has no options,
         so each launcher runs in a private mount namespace (unshare --mount, as root): a tmpfs over
         /opt takes the stand-in (standin_browser.sh) at the Edge and Chrome paths, and the stand-in
         is bind-mounted over every browser really installed in /usr/bin, so no real browser ever
         starts. Without root or mount namespaces the test is skipped (exit 77).
  wine   the Windows program under Wine, in a Wine prefix made afresh for the run (no display
         needed). The stand-in (standin_browser.cpp, built by the Windows tree) is copied to the
         browser install paths inside the prefix.

The stand-in records its arguments, fetches the page, keeps the profile as the real browser does
(a second one on the same profile hands off and exits at once), and exits when told. A fake
xdg-open first on PATH catches what is handed to the desktop's default browser (under Wine too:
Wine passes web addresses on to the host's xdg-open).
"""
import argparse
import getpass
import os
import shlex
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import (Failures, RawClient, StandinDir, get_page, hang_on,  # noqa: E402
                        listening_addresses, page_response_problems, port_of, wait_for_exit, wait_until)
import threading  # noqa: E402

GRACE = 1.2  # the launcher's shutdown deadline, in seconds
EXIT_SLACK = 0.8  # the stand-in noticing it must quit, process teardown, Wine


class Desk:
    """What both desks share: the stand-ins' folder, the fake xdg-open, the started launchers."""

    def __init__(self, work, standin_dir):
        self.standins = StandinDir(standin_dir)
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        self.xdg_open_log = os.path.join(work, "xdg-open.txt")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.xdg_open_log}"\n')
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.path_env = bin_dir + ":" + os.environ["PATH"]
        self.launchers = []

    def clear_records(self):
        self.standins.reset()
        if os.path.exists(self.xdg_open_log):
            os.remove(self.xdg_open_log)

    def opened_by_default_handler(self, timeout):
        return wait_until(lambda: os.path.exists(self.xdg_open_log) and open(self.xdg_open_log).read(), timeout)

    def next_run(self, known=(), timeout=30):
        """(pid, record) of a stand-in started after those in `known`, else (None, None)."""
        def new_run():
            runs = self.standins.runs()
            fresh = [pid for pid in runs if pid not in known]
            return (fresh[0], runs[fresh[0]]) if fresh else None
        return wait_until(new_run, timeout) or (None, None)

    def started(self, launcher):
        self.launchers.append(launcher)
        return launcher

    def close(self):
        if os.path.isdir(self.standins.path):
            self.standins.quit()
        for launcher in self.launchers:
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()


class LinuxDesk(Desk):
    EDGE = "/opt/microsoft/msedge/msedge"
    CHROME = "/opt/google/chrome/chrome"
    INSTALLED = ["/usr/bin/microsoft-edge", "/usr/bin/microsoft-edge-stable", "/usr/bin/google-chrome",
                 "/usr/bin/google-chrome-stable", "/usr/bin/chromium", "/usr/bin/chromium-browser"]
    STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standin_browser.sh")

    # (stand-ins, folders named like a browser, the one that must start)
    preference = ([EDGE, CHROME], [], EDGE)
    folder_passed_over = ([CHROME], [EDGE], CHROME)
    a_browser = EDGE
    # What a running browser holds that the launcher looks for (see standin_browser.sh).
    profile_holds = {"SingletonLock": {}}
    can_have_no_browser = False  # /usr/bin/chromium is always there, covered by a stand-in

    @staticmethod
    def output_problem(out, err):
        return None if out == b"" and err == b"" else f"wrote {out!r} {err!r}"

    def planted_runs(self):
        return []

    plant_places = [None]  # nothing to plant: on Linux a bare name is looked up in PATH alone

    def plant(self, where):
        pass

    def __init__(self, work, launcher):
        super().__init__(work, os.path.join(work, "standin"))
        self.launcher = launcher
        data_home = os.path.join(work, "data")
        self.profile = os.path.join(data_home, "Quenor Global Inventory", "BrowserProfile")
        self.extra_args = ["--no-sandbox"] if os.geteuid() == 0 else []
        self.env = dict(os.environ, XDG_DATA_HOME=data_home, QUENOR_STANDIN_DIR=self.standins.path,
                        PATH=self.path_env)
        self.setup = []

    @staticmethod
    def setup_problem():
        return None

    @staticmethod
    def skip_reason():
        if os.geteuid() != 0 or subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode:
            return "needs root and mount namespaces to place the stand-in browser"
        return None

    def boot(self):
        pass

    def reset(self, browsers=(), directories=(), unstartable=()):
        """Stand-ins at `browsers`, folders at `directories`, files that are not programs at
        `unstartable` (all under /opt), as every launcher started from now on will see them."""
        shutil.rmtree(os.path.dirname(self.profile), ignore_errors=True)
        self.clear_records()
        # Real browsers covered first: a link into /opt would dangle once the tmpfs is there.
        self.setup = ["set -e"] + [f"mount --bind {shlex.quote(self.STANDIN)} {path}"
                                   for path in self.INSTALLED if os.path.isfile(path)]
        self.setup.append("mount -t tmpfs tmpfs /opt")
        for path in browsers:
            self.setup += [f"mkdir -p {os.path.dirname(path)}", f"cp {shlex.quote(self.STANDIN)} {path}"]
        self.setup += [f"mkdir -p {path}" for path in directories]
        for path in unstartable:
            self.setup += [f"mkdir -p {os.path.dirname(path)}", f"echo 'not a program' > {path}"]

    def start_launcher(self, env=None):
        script = "; ".join(self.setup + ['exec "$0"'])
        return self.started(subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, self.launcher],
            env=dict(self.env, **(env or {})), stdout=subprocess.PIPE, stderr=subprocess.PIPE))

    def profile_on_host(self):
        return self.profile

    def socket_owners(self, launcher):
        return [launcher.pid]

    def same_path(self, a, b):
        return a == b


class WineDesk(Desk):
    PROGRAM_FILES = "C:\\Program Files\\"
    PROGRAM_FILES_X86 = "C:\\Program Files (x86)\\"
    EDGE = "Microsoft\\Edge\\Application\\msedge.exe"
    CHROME = "Google\\Chrome\\Application\\chrome.exe"

    # Edge's 32-bit folder first, Chrome's 64-bit folder first.
    preference = ([PROGRAM_FILES_X86 + EDGE, PROGRAM_FILES + EDGE, PROGRAM_FILES + CHROME], [],
                  PROGRAM_FILES_X86 + EDGE)
    folder_passed_over = ([PROGRAM_FILES + CHROME, PROGRAM_FILES_X86 + CHROME], [PROGRAM_FILES_X86 + EDGE],
                          PROGRAM_FILES + CHROME)
    a_browser = PROGRAM_FILES + EDGE
    # Each sign of a running browser alone (see standin_browser.cpp).
    profile_holds = {"message window": {"QUENOR_STANDIN_HOLDS": "window"},
                     "lockfile": {"QUENOR_STANDIN_HOLDS": "lockfile"}}
    can_have_no_browser = True
    extra_args = []
    # Programs with the openers' names planted beside the launcher (a downloads folder) and in
    # its working folder; only the system's own may ever start.
    PLANTED = ["rundll32.exe", "cmd.exe"]

    @staticmethod
    def output_problem(out, err):
        # Wine writes notes of its own to stderr, but a crash shows as an "Unhandled" fault.
        if b"Unhandled" in err:
            return "crashed: " + err.decode(errors="replace").strip()
        return None

    plant_places = ["beside the launcher", "in the working folder"]

    def plant(self, where):
        """Openers planted only at the places named in `where`."""
        for place, folder in self.plant_folders.items():
            for name in self.PLANTED:
                path = os.path.join(folder, name)
                if place in where:
                    shutil.copy(self.standin, path)
                elif os.path.exists(path):
                    os.remove(path)

    def planted_runs(self):
        return [record[0] for record in self.standins.runs().values()
                if record[0].split("\\")[-1].lower() in self.PLANTED]

    def __init__(self, work, launcher, standin):
        self.prefix = os.path.join(work, "prefix")
        super().__init__(work, self.host_path("C:\\standin"))
        self.standin = standin
        downloads = os.path.join(work, "Downloads")
        self.working = os.path.join(work, "working")
        self.plant_folders = {"beside the launcher": downloads, "in the working folder": self.working}
        for folder in self.plant_folders.values():
            os.makedirs(folder)
        self.launcher = os.path.join(downloads, os.path.basename(launcher))
        shutil.copy(launcher, self.launcher)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        QUENOR_STANDIN_DIR="C:\\standin", PATH=self.path_env)
        self.local_app_data = f"C:\\users\\{getpass.getuser()}\\AppData\\Local"
        self.profile = self.local_app_data + "\\Quenor Global Inventory\\BrowserProfile"

    @staticmethod
    def skip_reason():
        return None  # Wine is part of the setup: its absence is a failure, not a skip

    @staticmethod
    def setup_problem():
        return None if shutil.which("wine") else "wine is not installed: run scripts/setup"

    def host_path(self, windows_path):
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def boot(self):
        # A persistent Wine server keeps every later start fast; close() ends it.
        started = time.monotonic()
        os.makedirs(self.prefix)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        subprocess.run(["wine", "wineboot", "-i"], env=self.env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print(f"Wine prefix made in {time.monotonic() - started:.1f} s", flush=True)

    def close(self):
        super().close()
        subprocess.run(["wineserver", "-k"], env=self.env)

    def reset(self, browsers=(), directories=(), unstartable=()):
        for root in (self.PROGRAM_FILES, self.PROGRAM_FILES_X86, self.local_app_data + "\\"):
            for vendor in ("Microsoft", "Google"):
                shutil.rmtree(self.host_path(root + vendor), ignore_errors=True)
        shutil.rmtree(self.host_path(self.local_app_data + "\\Quenor Global Inventory"), ignore_errors=True)
        self.clear_records()
        for path in browsers:
            os.makedirs(os.path.dirname(self.host_path(path)), exist_ok=True)
            shutil.copy(self.standin, self.host_path(path))
        for path in directories:
            os.makedirs(self.host_path(path))
        for path in unstartable:
            os.makedirs(os.path.dirname(self.host_path(path)), exist_ok=True)
            with open(self.host_path(path), "w") as f:
                f.write("not a program\n")

    def start_launcher(self, env=None):
        return self.started(subprocess.Popen(["wine", self.launcher], env=dict(self.env, **(env or {})),
                                             cwd=self.working, stdout=subprocess.PIPE, stderr=subprocess.PIPE))

    def profile_on_host(self):
        return self.host_path(self.profile)

    def socket_owners(self, launcher):
        """The launcher and this prefix's Wine server, which holds the sockets of Wine programs."""
        owners = [launcher.pid]
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if not os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("wineserver"):
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"WINEPREFIX={self.prefix}".encode() in f.read().split(b"\0"):
                        owners.append(int(pid))
            except OSError:
                continue
        return owners

    def same_path(self, a, b):
        return a.lower() == b.lower()


def check_exit(desk, launcher, fails, took, within, what):
    fails.check(took is not None and took < within, f"{what}: exited after {took} s, wanted < {within}")
    if took is None:
        return
    out, err = launcher.communicate()
    fails.check(launcher.returncode == 0, f"{what}: exit status {launcher.returncode}")
    problem = desk.output_problem(out, err)
    fails.check(problem is None, f"{what}: {problem}")


def test_app_window(desk, page, fails):
    """The preferred browser starts with the app-window arguments and a created profile; the page
    is served on loopback only; the launcher exits within the grace after the browser, even with
    an idle keep-alive connection and an unfinished request still open."""
    print("-- app window, served page, exit after the browser", flush=True)
    browsers, _, wanted_browser = desk.preference
    desk.reset(browsers=browsers)
    launcher = desk.start_launcher()
    pid, record = desk.next_run()
    if not fails.check(record is not None, "no browser was started"):
        return
    fails.check(desk.same_path(record[0], wanted_browser), f"started {record[0]}, wanted {wanted_browser}")
    port = port_of(record[1:])
    wanted = [f"--app=http://127.0.0.1:{port}/", "--start-maximized", "--no-first-run",
              "--no-default-browser-check", "--disable-features=TranslateUI",
              "--user-data-dir=" + desk.profile] + desk.extra_args
    fails.check(record[1:] == wanted, f"arguments {record[1:]}, wanted {wanted}")
    fails.check(os.path.isdir(desk.profile_on_host()), "profile folder not created")

    response = wait_until(lambda: desk.standins.response(pid), 20)
    for problem in page_response_problems(response, page):
        fails.check(False, "page fetched by the browser: " + problem)
    listening = listening_addresses(desk.socket_owners(launcher))
    fails.check(listening == [f"127.0.0.1:{port}"], f"listening on {listening}, wanted only 127.0.0.1:{port}")

    hanging = hang_on(port)
    fails.check(launcher.poll() is None, "launcher exited while its browser ran")
    desk.standins.quit()
    took = wait_for_exit(launcher, 10)
    print(f"   launcher exit {took:.2f} s after the browser was told to quit" if took else "   no exit", flush=True)
    check_exit(desk, launcher, fails, took, GRACE + EXIT_SLACK, "launcher")
    for connection in hanging:
        connection.close()


def test_folder_named_like_a_browser(desk, page, fails):
    print("-- folder named like a browser passed over", flush=True)
    browsers, directories, wanted_browser = desk.folder_passed_over
    desk.reset(browsers=browsers, directories=directories)
    launcher = desk.start_launcher()
    pid, record = desk.next_run()
    if not fails.check(record is not None, "no browser was started"):
        return
    fails.check(desk.same_path(record[0], wanted_browser), f"started {record[0]}, wanted {wanted_browser}")
    wait_until(lambda: desk.standins.response(pid), 20)
    desk.standins.quit()
    check_exit(desk, launcher, fails, wait_for_exit(launcher, 10), GRACE + EXIT_SLACK, "launcher")


def test_second_start_hands_off(desk, page, fails):
    """Started twice: the second browser hands the address to the first and exits at once; the
    second launcher, on a port of its own, serves until the first browser lets go of the profile."""
    for holds, env in desk.profile_holds.items():
        print(f"-- started twice: hand-off to the running browser, found by its {holds}", flush=True)
        desk.reset(browsers=[desk.a_browser])
        first = desk.start_launcher(env)
        first_pid, first_record = desk.next_run()
        if not fails.check(first_record is not None, "first launcher started no browser"):
            return
        wait_until(lambda: desk.standins.response(first_pid), 20)

        second = desk.start_launcher(env)
        second_pid, second_record = desk.next_run(known=[first_pid])
        if not fails.check(second_record is not None, "second launcher started no browser"):
            return
        first_port, second_port = port_of(first_record[1:]), port_of(second_record[1:])
        fails.check(first_port != second_port, f"both launchers on port {first_port}")
        fails.check(wait_until(lambda: desk.standins.handed_off(second_pid), 10),
                    f"{holds}: second browser did not hand off")

        time.sleep(GRACE + 1.0)  # well past the grace after the second browser ended
        fails.check(second.poll() is None, f"{holds}: second launcher exited while its window was open")
        for problem in page_response_problems(get_page(second_port), page):
            fails.check(False, f"{holds}: reload in the handed-off window: " + problem)

        # The first launcher still serves its browser, whose window now also shows the second page.
        fails.check(first.poll() is None, f"{holds}: first launcher exited while its browser ran")
        desk.standins.quit()
        check_exit(desk, first, fails, wait_for_exit(first, 10), GRACE + EXIT_SLACK, "first launcher")
        # The holder is looked for every 0.5 s.
        check_exit(desk, second, fails, wait_for_exit(second, 10), GRACE + EXIT_SLACK + 0.5,
                   f"{holds}: second launcher")


def test_no_browser_uses_default_handler(desk, page, fails):
    """No Edge or Chrome: the address goes to the desktop's default handler, and the launcher
    exits after that opener."""
    if not desk.can_have_no_browser:
        return
    for place in desk.plant_places:
        print("-- no browser: the default handler" + (f", openers planted {place}" if place else ""), flush=True)
        desk.reset()
        desk.plant([place])
        launcher = desk.start_launcher()
        check_exit(desk, launcher, fails, wait_for_exit(launcher, 30), 30, "launcher after the opener")
        opened = desk.opened_by_default_handler(10)
        fails.check(bool(opened) and opened.startswith("http://127.0.0.1:") and opened.endswith("/\n"),
                    f"default handler got {opened!r}")
        fails.check(desk.planted_runs() == [], f"a planted opener was started: {desk.planted_runs()}")


def test_unstartable_browser_serves_until_killed(desk, page, fails):
    """A browser file that cannot be started: the last-resort opener gets the address, and the
    launcher serves until it is killed."""
    for place in desk.plant_places:
        print("-- browser cannot be started: last-resort opener, serving until killed"
              + (f", openers planted {place}" if place else ""), flush=True)
        desk.reset(unstartable=[desk.a_browser])
        desk.plant([place])
        launcher = desk.start_launcher()
        opened = desk.opened_by_default_handler(30)
        fails.check(bool(opened) and opened.startswith("http://127.0.0.1:") and opened.endswith("/\n"),
                    f"last-resort opener got {opened!r}")
        fails.check(desk.planted_runs() == [], f"a planted opener was started: {desk.planted_runs()}")
        if opened:
            # Past the grace the launcher must still run: wait for an exit that must not come.
            try:
                launcher.wait(timeout=GRACE + 0.5)
            except subprocess.TimeoutExpired:
                pass
            fails.check(launcher.poll() is None, "launcher exited instead of serving until killed")
            port = int(opened.strip()[len("http://127.0.0.1:"):-1])
            for problem in page_response_problems(get_page(port), page):
                fails.check(False, "page after the last-resort opener: " + problem)
        launcher.kill()
        launcher.wait()


def request(method="GET", path="/", headers=(), body=b"", version="HTTP/1.1"):
    head = f"{method} {path} {version}\r\nHost: 127.0.0.1\r\n" + "".join(h + "\r\n" for h in headers)
    return head.encode() + b"\r\n" + body


GET = request()
# Raw requests and what must come back: (what, on Wine too, [(bytes sent, answers then read)],
# whether the server then closes). An answer is "page" (200, the four headers, the whole page)
# or "head" (the same without the body). Whatever the method, path, Range or body, the answer
# is the page; the connection stays open for more unless the client asked otherwise.
REQUEST_TABLE = [
    ("GET /", False, [(GET, ["page"])], False),
    ("HEAD", False, [(request("HEAD"), ["head"]), (GET, ["page"])], False),
    ("POST with a body", False, [(request("POST", "/rest/v1/rpc/x", ["Content-Length: 9"], b'{"p_x":1}'), ["page"])],
     False),
    ("POST without a length", True, [(request("POST"), ["page"])], False),
    ("PUT without a length", False, [(request("PUT", "/x"), ["page"])], False),
    ("PATCH with a chunked body", False,
     [(request("PATCH", "/x", ["Transfer-Encoding: chunked"], b"4\r\nbody\r\n0\r\n\r\n"), ["page"])], False),
    ("DELETE", False, [(request("DELETE"), ["page"])], False),
    ("OPTIONS", False, [(request("OPTIONS", "*"), ["page"])], False),
    ("TRACE", True, [(request("TRACE"), ["page"])], False),
    ("CONNECT", False, [(request("CONNECT", "127.0.0.1:443"), ["page"])], False),
    ("PROPFIND", True, [(request("PROPFIND", "/", ["Depth: 1"]), ["page"])], False),
    ("an unknown method", False, [(request("FROBNICATE", "/x"), ["page"])], False),
    ("Range: bytes=0-9", True, [(request(headers=["Range: bytes=0-9"]), ["page"])], False),
    ("two ranges", False, [(request(headers=["Range: bytes=0-1,5-6"]), ["page"])], False),
    ("a range that is no range", False, [(request(headers=["Range: bytes=zz"]), ["page"])], False),
    ("/%0a", True, [(request(path="/%0a"), ["page"])], False),
    ("/a%0Ab", False, [(request(path="/a%0Ab"), ["page"])], False),
    ("/%0d", False, [(request(path="/%0d"), ["page"])], False),
    ("an icon and a query", False, [(request(path="/favicon.ico"), ["page"]), (request(path="/a/b?x=1&y=2"), ["page"])],
     False),
    ("two pipelined", True, [(GET + request("POST", "/x", ["Content-Length: 2"], b"{}"), ["page", "page"])], False),
    ("six on one connection", True, [(GET, ["page"])] * 6, False),
    ("asked to close", False, [(request(headers=["Connection: close"]) + GET, ["page"])], True),
    ("HTTP/1.0", False, [(request(version="HTTP/1.0"), ["page"])], True),
]
PAUSE = 6  # seconds between a request's first header and the rest: longer than any time-out


def check_request_table(port, page, fails, on_wine):
    """Every row of the table on a connection of its own, beside a request paused mid-header and
    20 idle connections, against the running launcher."""
    def paused_request():
        client = RawClient(port)
        client.send(b"GET /paused HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        time.sleep(PAUSE)  # the pause is the case itself
        client.send(b"Accept: */*\r\n\r\n")
        for problem in page_response_problems(client.answer(), page):
            fails.check(False, f"a request paused {PAUSE} s mid-header: {problem}")
        client.close()
    paused = threading.Thread(target=paused_request)
    paused.start()

    for what, wine_too, exchanges, closes in REQUEST_TABLE:
        if on_wine and not wine_too:
            continue
        client = RawClient(port)
        for sent, answers in exchanges:
            client.send(sent)
            for kind in answers:
                for problem in page_response_problems(client.answer(kind == "head"), page, kind == "head"):
                    fails.check(False, f"{what}: {problem}")
        if closes:
            fails.check(client.closed_by_server(), f"{what}: the connection stayed open")
        else:  # still open, and still in step: a further request gets its answer
            client.send(GET)
            fails.check(page_response_problems(client.answer(), page) == [], f"{what}: no answer after it")
        client.close()

    idle = []
    for _ in range(20):
        idle.append(RawClient(port))
        idle[-1].send(GET)
        fails.check(idle[-1].answer() is not None, "a keep-alive connection got no answer")
    fresh = RawClient(port)
    fresh.send(GET)
    for problem in page_response_problems(fresh.answer(), page):
        fails.check(False, f"a request beside 20 idle connections: {problem}")
    for client in idle + [fresh]:
        client.close()
    paused.join()


def test_every_request_answered(desk, page, fails):
    print("-- every request answered with the page", flush=True)
    desk.reset(browsers=[desk.a_browser])
    launcher = desk.start_launcher()
    pid, record = desk.next_run()
    if not fails.check(record is not None, "no browser was started"):
        return
    check_request_table(port_of(record[1:]), page, fails, isinstance(desk, WineDesk))
    fails.check(launcher.poll() is None, "launcher exited while its browser ran")
    desk.standins.quit()
    check_exit(desk, launcher, fails, wait_for_exit(launcher, 10), GRACE + EXIT_SLACK, "launcher")


TESTS = [test_every_request_answered, test_app_window, test_folder_named_like_a_browser, test_second_start_hands_off,
         test_no_browser_uses_default_handler, test_unstartable_browser_serves_until_killed]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("desk", choices=["linux", "wine"])
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--standin", help="the Windows stand-in browser (wine)")
    parser.add_argument("--page", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    started = time.monotonic()

    desk_class = LinuxDesk if args.desk == "linux" else WineDesk
    reason = desk_class.skip_reason()
    if reason:
        print("skipped:", reason, flush=True)
        return 77
    for path in filter(None, (args.launcher, args.standin, args.page)):
        if not os.path.exists(path):
            print(f"missing {path}: build both trees first (scripts/build)", flush=True)
            return 1
    if desk_class.setup_problem():
        print(desk_class.setup_problem(), flush=True)
        return 1
    with open(args.page, "rb") as f:
        page = f.read()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    launcher = os.path.abspath(args.launcher)
    desk = LinuxDesk(work, launcher) if args.desk == "linux" else WineDesk(work, launcher, args.standin)
    fails = Failures()
    try:
        desk.boot()
        for test in TESTS:
            test(desk, page, fails)
    finally:
        desk.close()
    fails.finish(started)
    return 0


if __name__ == "__main__":
    sys.exit(main())
