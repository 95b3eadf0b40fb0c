#!/usr/bin/env python3
"""The Linux launcher, run for real with a stand-in browser script (standin_browser.sh).

The program looks for browsers only at fixed install paths, and it has no options. To put the
stand-in there without touching the machine, each launcher runs in a private mount namespace
(unshare --mount, as root): a tmpfs over /opt takes stand-ins at the Edge and Chrome paths, and
the stand-in is bind-mounted over every browser that is really installed in /usr/bin, so no real
browser ever starts. Without root or mount namespaces the test is skipped (exit 77).
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import (Failures, StandinDir, get_page, hang_on, listening_addresses,  # noqa: E402
                        page_response_problems, port_of, wait_for_exit, wait_until)

EDGE = "/opt/microsoft/msedge/msedge"
CHROME = "/opt/google/chrome/chrome"
INSTALLED_ELSEWHERE = ["/usr/bin/microsoft-edge", "/usr/bin/microsoft-edge-stable", "/usr/bin/google-chrome",
                       "/usr/bin/google-chrome-stable", "/usr/bin/chromium", "/usr/bin/chromium-browser"]
STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standin_browser.sh")
GRACE = 1.2  # the launcher's shutdown deadline, in seconds


class Desk:
    def __init__(self, work, launcher):
        self.launcher = launcher
        self.standins = StandinDir(os.path.join(work, "standin"))
        data_home = os.path.join(work, "data")
        self.profile = os.path.join(data_home, "Quenor Global Inventory", "BrowserProfile")
        self.env = dict(os.environ, XDG_DATA_HOME=data_home, QUENOR_STANDIN_DIR=self.standins.path)
        self.launchers = []

    def reset(self):
        shutil.rmtree(os.path.dirname(self.profile), ignore_errors=True)
        self.standins.reset()

    def start_launcher(self, browsers=(), directories=()):
        """The launcher, seeing stand-ins at `browsers` and folders at `directories` (under /opt)."""
        setup = ["set -e", "mount -t tmpfs tmpfs /opt"]
        for path in INSTALLED_ELSEWHERE:
            if os.path.isfile(path):
                setup.append(f"mount --bind {shlex.quote(STANDIN)} {path}")
        for path in browsers:
            setup += [f"mkdir -p {os.path.dirname(path)}", f"cp {shlex.quote(STANDIN)} {path}"]
        for path in directories:
            setup.append(f"mkdir -p {path}")
        setup.append('exec "$0"')
        launcher = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", "; ".join(setup), self.launcher],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.launchers.append(launcher)
        return launcher

    def next_run(self, known=(), timeout=20):
        def new_run():
            runs = self.standins.runs()
            fresh = [pid for pid in runs if pid not in known]
            return (fresh[0], runs[fresh[0]]) if fresh else None
        return wait_until(new_run, timeout) or (None, None)

    def close(self):
        if os.path.isdir(self.standins.path):
            self.standins.quit()
        for launcher in self.launchers:
            if launcher.poll() is None:
                launcher.kill()


def check_silent_exit(launcher, fails):
    out, err = launcher.communicate()
    fails.check(launcher.returncode == 0, f"exit status {launcher.returncode}")
    fails.check(out == b"" and err == b"", f"launcher wrote {out!r} {err!r}")


def test_edge_app_window(desk, page, fails):
    print("-- Edge app window, served page, exit after the browser", flush=True)
    desk.reset()
    launcher = desk.start_launcher(browsers=[EDGE, CHROME])
    pid, record = desk.next_run()
    if not fails.check(record is not None, "no browser was started"):
        return
    fails.check(record[0] == EDGE, f"started {record[0]}, wanted {EDGE}")
    port = port_of(record[1:])
    wanted = [f"--app=http://127.0.0.1:{port}/", "--start-maximized", "--no-first-run",
              "--no-default-browser-check", "--disable-features=TranslateUI",
              "--user-data-dir=" + desk.profile, "--no-sandbox"]
    fails.check(record[1:] == wanted, f"arguments {record[1:]}, wanted {wanted}")
    fails.check(os.path.isdir(desk.profile), "profile folder not created")

    response = wait_until(lambda: desk.standins.response(pid), 10)
    for problem in page_response_problems(response, page):
        fails.check(False, "page fetched by the browser: " + problem)
    listening = listening_addresses([launcher.pid])
    fails.check(listening == [f"127.0.0.1:{port}"], f"listening on {listening}, wanted only 127.0.0.1:{port}")

    hanging = hang_on(port)
    desk.standins.quit()
    took = wait_for_exit(launcher, 10)
    print(f"   exit {took:.2f} s after the browser was told to quit" if took else "   no exit", flush=True)
    fails.check(took is not None and took < GRACE + 0.6,
                f"launcher exited {took} s after the browser was told to quit, wanted < {GRACE + 0.6}")
    check_silent_exit(launcher, fails)
    for connection in hanging:
        connection.close()


def test_chrome_when_edge_is_a_folder(desk, page, fails):
    print("-- folder named msedge passed over, Chrome next", flush=True)
    desk.reset()
    launcher = desk.start_launcher(browsers=[CHROME], directories=[EDGE])
    pid, record = desk.next_run()
    if not fails.check(record is not None, "no browser was started"):
        return
    fails.check(record[0] == CHROME, f"started {record[0]}, wanted {CHROME}")
    wait_until(lambda: desk.standins.response(pid), 10)
    desk.standins.quit()
    took = wait_for_exit(launcher, 10)
    fails.check(took is not None and took < GRACE, f"launcher exited {took} s after the browser")


def test_second_start_hands_off(desk, page, fails):
    print("-- started twice: hand-off to the running browser", flush=True)
    desk.reset()
    first = desk.start_launcher(browsers=[EDGE])
    first_pid, first_record = desk.next_run()
    if not fails.check(first_record is not None, "first launcher started no browser"):
        return
    wait_until(lambda: desk.standins.response(first_pid), 10)

    second = desk.start_launcher(browsers=[EDGE])
    second_pid, second_record = desk.next_run(known=[first_pid])
    if not fails.check(second_record is not None, "second launcher started no browser"):
        return
    first_port, second_port = port_of(first_record[1:]), port_of(second_record[1:])
    fails.check(first_port != second_port, f"both launchers on port {first_port}")
    fails.check(wait_until(lambda: desk.standins.handed_off(second_pid), 10), "second browser did not hand off")

    time.sleep(GRACE + 1.0)
    fails.check(second.poll() is None, "second launcher exited while the window it handed off was open")
    for problem in page_response_problems(get_page(second_port), page):
        fails.check(False, "reload from the handed-off window: " + problem)

    desk.standins.quit()
    fails.check(wait_for_exit(first, 10) is not None, "first launcher did not exit")
    took = wait_for_exit(second, 10)
    fails.check(took is not None and took < GRACE + 1.0,
                f"second launcher exited {took} s after the holder was told to quit")
    check_silent_exit(second, fails)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--launcher", "--page", "--work"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    started = time.monotonic()
    if os.geteuid() != 0 or subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        print("skipped: needs root and mount namespaces to place the stand-in browser", flush=True)
        return 77
    with open(args.page, "rb") as f:
        page = f.read()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    desk = Desk(work, os.path.abspath(args.launcher))
    fails = Failures()
    try:
        for test in (test_edge_app_window, test_chrome_when_edge_is_a_folder, test_second_start_hands_off):
            test(desk, page, fails)
    finally:
        desk.close()
    fails.finish(started)
    return 0


if __name__ == "__main__":
    sys.exit(main())
