#!/usr/bin/env python3
"""The Windows app built for a company's server, as a desk receives it.

scripts/package-windows builds the zip for a server address, key and website; the zip is
unzipped; its read-me names the server and the version; its program runs under Wine with the
stand-in browser of the launcher's tests (launcher/tests/), and the page it serves to that
browser is built for the given address, key and website. Bad settings are refused before any
build. Uses the Windows stand-in built by the Windows tree (scripts/build).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(TOP, "launcher", "tests"))
from e2e_common import Failures, wait_for_exit, wait_until  # noqa: E402
from launcher_e2e_test import WineDesk  # noqa: E402

BACKEND = "https://cloud.test-company.example:8443"
KEY = "sb_publishable_T3stKeyForTheZipTest00_abcd1234"
WEBSITE = "https://www.test-company.example"
PACKAGE_WINDOWS = os.path.join(TOP, "scripts", "package-windows")


def check_refusals(fails):
    """Settings that would make an app that cannot work are refused before anything is built."""
    print("-- bad settings refused", flush=True)
    for what, args, says in [
        ("no address", ["--api-key", KEY], "--backend-url is required"),
        ("no key", ["--backend-url", BACKEND], "--api-key is required"),
        ("an address that is no address", ["--backend-url", "cloud.test-company.example", "--api-key", KEY],
         "--backend-url must be the server's http(s) address"),
        ("an address that would break out of the page", ["--backend-url", 'https://x.example/"+alert(1)+"',
                                                         "--api-key", KEY], "--backend-url must be"),
        ("a key cut short", ["--backend-url", BACKEND, "--api-key", KEY[:-3]], "--api-key must be"),
    ]:
        r = subprocess.run([PACKAGE_WINDOWS] + args, capture_output=True, text=True)
        fails.check(r.returncode == 2 and says in r.stderr, f"{what}: exit {r.returncode}, said {r.stderr.strip()!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--standin", required=True, help="the Windows stand-in browser")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    started = time.monotonic()
    for problem in [None if shutil.which("wine") else "wine is not installed: run scripts/setup",
                    None if os.path.exists(args.standin) else f"missing {args.standin}: build both trees (scripts/build)"]:
        if problem:
            print(problem, flush=True)
            return 1
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    fails = Failures()
    check_refusals(fails)

    print("-- the zip built for a server", flush=True)
    built = subprocess.run([PACKAGE_WINDOWS, "--backend-url", BACKEND + "/", "--api-key", KEY, "--website", WEBSITE,
                            "--out", os.path.join(work, "dist")], capture_output=True, text=True)
    if not fails.check(built.returncode == 0, f"scripts/package-windows failed: {built.stdout}{built.stderr}"):
        fails.finish(started)
    version = open(os.path.join(TOP, "VERSION")).read().split()[0]
    name = f"quenor-global-inventory-{version}"
    zip_file = os.path.join(work, "dist", f"{name}-windows.zip")
    desk_folder = os.path.join(work, "unzipped")
    subprocess.run(["unzip", "-q", zip_file, "-d", desk_folder], check=True)
    fails.check(sorted(os.listdir(os.path.join(desk_folder, name))) == ["README.txt", "quenor-global-inventory.exe"],
                f"the zip holds {os.listdir(os.path.join(desk_folder, name))}")
    with open(os.path.join(desk_folder, name, "README.txt"), "rb") as f:
        readme = f.read().decode()
    fails.check("\r\n" in readme and not re.search(r"[^\r]\n", readme), "the read-me's lines do not end as Notepad's")
    for text in (BACKEND, WEBSITE, f"Quenor Global Inventory {version} for Windows"):
        fails.check(text in readme, f"the read-me does not name {text}")
    fails.check("@" + "BACKEND_URL@" not in readme and "@" + "VERSION@" not in readme, "the read-me kept a placeholder")

    print("-- the program from the zip under Wine, with the stand-in browser", flush=True)
    desk = WineDesk(os.path.join(work, "wine"), os.path.join(desk_folder, name, "quenor-global-inventory.exe"),
                    args.standin)
    try:
        desk.boot()
        desk.reset(browsers=[desk.a_browser])
        launcher = desk.start_launcher()
        pid, record = desk.next_run()
        if fails.check(record is not None, "the program started no browser"):
            raw = wait_until(lambda: desk.standins.response(pid), 30)
            head, _, page = (raw or b"").partition(b"\r\n\r\n")
            fails.check(head.startswith(b"HTTP/1.1 200 "), f"the page was not served: {head[:80]!r}")
            page = page.decode(errors="replace")
            for setting in (f'"backendUrl":"{BACKEND}"', f'"apiKey":"{KEY}"', f'"companyWebsite":"{WEBSITE}"'):
                fails.check(setting in page, f"the page served does not carry {setting}")
            desk.standins.quit()
            fails.check(wait_for_exit(launcher, 10) is not None, "the program did not end with its window")
    finally:
        desk.close()
    fails.finish(started)
    return 0


if __name__ == "__main__":
    sys.exit(main())
