#!/usr/bin/env python3
"""The Windows launcher, run for real under Wine with a stand-in browser.

A fresh Wine prefix is made once per run (no display needed). The stand-in (standin_browser.cpp,
built by the Windows tree) is copied to browser install paths inside the prefix; it records its
arguments, fetches the page, keeps the profile like the real browser does, and exits when told.
A fake xdg-open first on PATH catches what Wine hands to the host's default browser.
"""
import argparse
import getpass
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import (Failures, StandinDir, get_page, hang_on, listening_addresses,  # noqa: E402
                        page_response_problems, port_of, wait_for_exit, wait_until)

PROGRAM_FILES = r"C:\Program Files"
PROGRAM_FILES_X86 = r"C:\Program Files (x86)"
EDGE = r"Microsoft\Edge\Application\msedge.exe"
CHROME = r"Google\Chrome\Application\chrome.exe"
GRACE = 1.2  # the launcher's shutdown deadline, in seconds


class Wine:
    def __init__(self, work, launcher, standin):
        self.prefix = os.path.join(work, "prefix")
        self.launcher = launcher
        self.standin = standin
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        self.xdg_open_log = os.path.join(work, "xdg-open.txt")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.xdg_open_log}"\n')
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)

        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        QUENOR_STANDIN_DIR=r"C:\standin", PATH=bin_dir + ":" + os.environ["PATH"])
        self.local_app_data = rf"C:\users\{getpass.getuser()}\AppData\Local"
        self.profile = self.local_app_data + r"\Quenor Global Inventory\BrowserProfile"
        self.standins = StandinDir(self.host_path(r"C:\standin"))
        self.launchers = []

    def host_path(self, windows_path):
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def boot(self):
        # A persistent server keeps every later start fast; it is ended in close().
        os.makedirs(self.prefix)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        subprocess.run(["wine", "wineboot", "-i"], env=self.env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if os.path.isdir(self.standins.path):
            self.standins.quit()
        for launcher in self.launchers:
            if launcher.poll() is None:
                launcher.kill()
        subprocess.run(["wineserver", "-k"], env=self.env)

    def reset(self, browsers=(), directories=()):
        """No browser but stand-ins at `browsers` and folders at `directories`; no profile."""
        for root in (PROGRAM_FILES, PROGRAM_FILES_X86, self.local_app_data):
            for vendor in ("Microsoft", "Google"):
                shutil.rmtree(self.host_path(root + "\\" + vendor), ignore_errors=True)
        shutil.rmtree(self.host_path(self.local_app_data + r"\Quenor Global Inventory"), ignore_errors=True)
        for path in browsers:
            os.makedirs(os.path.dirname(self.host_path(path)), exist_ok=True)
            shutil.copy(self.standin, self.host_path(path))
        for path in directories:
            os.makedirs(self.host_path(path))
        self.standins.reset()
        if os.path.exists(self.xdg_open_log):
            os.remove(self.xdg_open_log)

    def socket_owners(self, launcher):
        """The processes holding the launcher's sockets: Wine keeps them in its server."""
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

    def start_launcher(self):
        launcher = subprocess.Popen(["wine", self.launcher], env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.launchers.append(launcher)
        return launcher

    def next_run(self, known=(), timeout=30):
        """(pid, record) of a stand-in started after those in `known`."""
        def new_run():
            runs = self.standins.runs()
            fresh = [pid for pid in runs if pid not in known]
            return (fresh[0], runs[fresh[0]]) if fresh else None
        return wait_until(new_run, timeout) or (None, None)


def same_path(a, b):
    return a is not None and a.lower() == b.lower()


def test_edge_app_window(wine, page, fails):
    """Edge under PROGRAMFILES(X86) wins; six arguments; profile created; page served on loopback
    only; exit within the grace after the browser, with requests still hanging on."""
    print("-- Edge app window, served page, exit after the browser", flush=True)
    edge_x86 = PROGRAM_FILES_X86 + "\\" + EDGE
    wine.reset(browsers=[edge_x86, PROGRAM_FILES + "\\" + EDGE, PROGRAM_FILES + "\\" + CHROME])
    launcher = wine.start_launcher()
    pid, record = wine.next_run()
    if not fails.check(record is not None, "no browser was started"):
        return
    fails.check(same_path(record[0], edge_x86), f"started {record[0]}, wanted {edge_x86}")
    port = port_of(record[1:])
    wanted = [f"--app=http://127.0.0.1:{port}/", "--start-maximized", "--no-first-run",
              "--no-default-browser-check", "--disable-features=TranslateUI",
              "--user-data-dir=" + wine.profile]
    fails.check(record[1:] == wanted, f"arguments {record[1:]}, wanted {wanted}")
    fails.check(os.path.isdir(wine.host_path(wine.profile)), "profile folder not created")

    response = wait_until(lambda: wine.standins.response(pid), 20)
    for problem in page_response_problems(response, page):
        fails.check(False, "page fetched by the browser: " + problem)
    listening = listening_addresses(wine.socket_owners(launcher))
    fails.check(listening == [f"127.0.0.1:{port}"], f"listening on {listening}, wanted only 127.0.0.1:{port}")

    hanging = hang_on(port)
    wine.standins.quit()
    took = wait_for_exit(launcher, 10)
    print(f"   exit {took:.2f} s after the browser was told to quit" if took else "   no exit", flush=True)
    fails.check(took is not None and took < GRACE + 0.8,
                f"launcher exited {took} s after the browser was told to quit, wanted < {GRACE + 0.8}")
    fails.check(launcher.returncode == 0, f"exit status {launcher.returncode}")
    for connection in hanging:
        connection.close()


def test_chrome_when_edge_is_a_folder(wine, page, fails):
    """A folder named msedge.exe is passed over; Chrome under PROGRAMFILES beats PROGRAMFILES(X86)."""
    print("-- folder named msedge.exe passed over, Chrome 64-bit folder first", flush=True)
    chrome_64 = PROGRAM_FILES + "\\" + CHROME
    wine.reset(browsers=[chrome_64, PROGRAM_FILES_X86 + "\\" + CHROME],
               directories=[PROGRAM_FILES_X86 + "\\" + EDGE])
    launcher = wine.start_launcher()
    pid, record = wine.next_run()
    if not fails.check(record is not None, "no browser was started"):
        return
    fails.check(same_path(record[0], chrome_64), f"started {record[0]}, wanted {chrome_64}")
    wait_until(lambda: wine.standins.response(pid), 20)
    wine.standins.quit()
    took = wait_for_exit(launcher, 10)
    fails.check(took is not None and took < GRACE + 0.8, f"launcher exited {took} s after the browser")


def test_second_start_hands_off(wine, page, fails):
    """Started twice: the second browser hands off and exits at once; the second launcher (on its
    own port) keeps serving until the first browser has let go of the profile."""
    print("-- started twice: hand-off to the running browser", flush=True)
    wine.reset(browsers=[PROGRAM_FILES + "\\" + EDGE])
    first = wine.start_launcher()
    first_pid, first_record = wine.next_run()
    if not fails.check(first_record is not None, "first launcher started no browser"):
        return
    wait_until(lambda: wine.standins.response(first_pid), 20)

    second = wine.start_launcher()
    second_pid, second_record = wine.next_run(known=[first_pid])
    if not fails.check(second_record is not None, "second launcher started no browser"):
        return
    first_port, second_port = port_of(first_record[1:]), port_of(second_record[1:])
    fails.check(first_port != second_port, f"both launchers on port {first_port}")
    fails.check(wait_until(lambda: wine.standins.handed_off(second_pid), 10), "second browser did not hand off")

    time.sleep(GRACE + 1.0)  # long past the grace after the second browser exited
    fails.check(second.poll() is None, "second launcher exited while the window it handed off was open")
    for problem in page_response_problems(get_page(second_port), page):
        fails.check(False, "reload from the handed-off window: " + problem)

    wine.standins.quit()
    fails.check(wait_for_exit(first, 10) is not None, "first launcher did not exit")
    took = wait_for_exit(second, 10)
    fails.check(took is not None and took < GRACE + 1.5,
                f"second launcher exited {took} s after the holder was told to quit")


def test_no_browser_uses_default_handler(wine, page, fails):
    """No Edge or Chrome: the address goes to the system's handler (Wine passes it to the host's
    xdg-open), and the launcher exits after that opener."""
    print("-- no browser: the system's default handler", flush=True)
    wine.reset()
    launcher = wine.start_launcher()
    took = wait_for_exit(launcher, 30)
    fails.check(took is not None, "launcher still runs after the fallback opener")
    opened = wait_until(lambda: os.path.exists(wine.xdg_open_log) and open(wine.xdg_open_log).read(), 10)
    fails.check(bool(opened) and opened.startswith("http://127.0.0.1:") and opened.endswith("/\n"),
                f"default handler got {opened!r}")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--launcher", "--standin", "--page", "--work"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    started = time.monotonic()
    for path in (args.launcher, args.standin, args.page):
        if not os.path.exists(path):
            print(f"missing {path}: build the Windows tree (scripts/build)", flush=True)
            return 1
    if shutil.which("wine") is None:
        print("wine is not installed: run scripts/setup", flush=True)
        return 1
    with open(args.page, "rb") as f:
        page = f.read()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wine = Wine(work, os.path.abspath(args.launcher), args.standin)
    fails = Failures()
    try:
        t = time.monotonic()
        wine.boot()
        print(f"Wine prefix made in {time.monotonic() - t:.1f} s", flush=True)
        for test in (test_edge_app_window, test_chrome_when_edge_is_a_folder, test_second_start_hands_off,
                     test_no_browser_uses_default_handler):
            test(wine, page, fails)
    finally:
        wine.close()
    fails.finish(started)
    return 0


if __name__ == "__main__":
    sys.exit(main())
