#!/usr/bin/env python3
"""The Debian package on this machine, taken as a server takes it.

scripts/package builds the .deb around the quenor-cloud already built; `dpkg -i` installs it (its
user, its folders, `init` once, the message naming how to get the key); systemd-analyze checks
the units; then the service is started as its unit starts it and answers (the page with this
deployment's key, a sign-in), the nightly backup runs as its unit runs it and keeps the newest N,
and `dpkg -r` removes the package and keeps the records and the backups.

There is no running systemd here, so a unit is started the way systemd would start it, from the
unit file: its ExecStartPre and ExecStart, as its User and Group with no new privileges, in a
clean environment with its Environment= and EnvironmentFile=, its UMask, and in a mount
namespace of its own where ProtectSystem=strict, ProtectHome and PrivateTmp hold: every file
system read-only but the API ones, /home and /root empty, /tmp private, and only its
StateDirectory and ReadWritePaths writable. What only systemd can enforce (the system-call filter,
devices, kernel settings, capabilities) is checked by `systemd-analyze security --offline`.

Needs root (it installs a package); skipped otherwise (exit 77). It refuses to run on a machine
where quenor-cloud is installed or has left records, waits while another checkout's package test
runs, and removes all it made at the end.
"""
import argparse
import fcntl
import grp
import json
import os
import pwd
import re
import shlex
import socket
import stat
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "launcher", "tests"))
from e2e_common import Failures, wait_until  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PACKAGE = USER = "quenor-cloud"
DATA = "/var/lib/quenor-cloud"
BACKUPS = "/var/backups/quenor-cloud"
SETTINGS = "/etc/quenor-cloud/settings.json"
ADMIN = "/usr/sbin/quenor-cloud-admin"
BACKUP_CONF = "/etc/quenor-cloud/backup.conf"
UNITS = "/lib/systemd/system"
SERVICE, BACKUP_SERVICE, TIMER = "quenor-cloud.service", "quenor-cloud-backup.service", "quenor-cloud-backup.timer"
PASSWORD = "correct-horse-battery"
# systemd's environment for a system service, before the unit's own.
BASE_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def run(cmd, input=None, check=False):
    r = subprocess.run(cmd, input=input, capture_output=True, text=True)
    if check and r.returncode != 0:
        raise RuntimeError(f"{shlex.join(cmd)} failed ({r.returncode}): {r.stdout}{r.stderr}")
    return r


def package_state():
    """dpkg's status of the package ("install ok installed", "deinstall ok config-files"), or ""."""
    r = run(["dpkg-query", "-W", "-f=${Status}", PACKAGE])
    return r.stdout.strip() if r.returncode == 0 else ""


def read_unit(path):
    """{(section, key): [values]} of a unit file (keys may repeat)."""
    values, section = {}, ""
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line.strip("[]")
                continue
            key, _, value = line.partition("=")
            values.setdefault((section, key.strip()), []).append(value.strip())
    return values


def environment_file(path):
    """KEY=value lines of an EnvironmentFile (quotes around a value dropped)."""
    env = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;" or "=" not in line:
                continue
            key, _, value = line.partition("=")
            value = value.strip()
            if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
                value = value[1:-1]
            env[key.strip()] = value
    return env


def start_as_unit(unit_name):
    """The unit's commands started as systemd starts them (see the module's text); the Popen of
    the sh that ends by exec'ing ExecStart, so its pid is the service's."""
    unit = read_unit(os.path.join(UNITS, unit_name))
    service = lambda key: unit.get(("Service", key), [])  # noqa: E731
    user, group = service("User")[0], service("Group")[0]
    home = pwd.getpwnam(user).pw_dir
    env = {"PATH": BASE_PATH, "LANG": "C.UTF-8", "HOME": home, "USER": user, "LOGNAME": user,
           "SHELL": pwd.getpwnam(user).pw_shell}
    writable = []
    for name in service("StateDirectory"):
        writable.append("/var/lib/" + name)
        env["STATE_DIRECTORY"] = "/var/lib/" + name
    for paths in service("ReadWritePaths"):
        writable += paths.split()
    for assignment in service("Environment"):
        key, _, value = assignment.partition("=")
        env[key] = value
    for path in service("EnvironmentFile"):
        optional = path.startswith("-")
        path = path.lstrip("-")
        if os.path.exists(path) or not optional:
            env.update(environment_file(path))
    commands = service("ExecStartPre") + service("ExecStart")
    for command in commands:
        assert command[0] not in "-@+!:|", f"{unit_name}: a command prefix this test does not follow: {command}"

    script = ["set -e", "mount --make-rprivate /"]
    assert service("ProtectSystem") == ["strict"], f"{unit_name}: ProtectSystem=strict"
    # Every file system read-only but the API ones (/proc, /sys, /dev).
    script.append("awk '$4 !~ /(^|,)ro(,|$)/ {print $2}' /proc/self/mounts | sort -u | while read -r mp; do"
                  " case \"$mp\" in /proc|/proc/*|/sys|/sys/*|/dev|/dev/*) ;;"
                  " *) mount -o remount,bind,ro \"$mp\" ;; esac; done")
    if service("PrivateTmp") == ["yes"]:
        script += ["mount -t tmpfs -o mode=1777 tmpfs /tmp", "mount -t tmpfs -o mode=1777 tmpfs /var/tmp"]
    if service("ProtectHome") == ["yes"]:
        script += [f"mount -t tmpfs -o ro,mode=000 tmpfs {p}" for p in ("/home", "/root", "/run/user")
                   if os.path.isdir(p)]
    for path in writable:
        script += [f"mount --bind {shlex.quote(path)} {shlex.quote(path)}",
                   f"mount -o remount,bind,rw {shlex.quote(path)}"]
    if service("UMask"):
        script.append("umask " + service("UMask")[0])
    become = ["setpriv", f"--reuid={user}", f"--regid={group}", "--init-groups", "--inh-caps=-all"]
    if service("NoNewPrivileges") == ["yes"]:
        become.append("--no-new-privs")
    become += ["env", "-i"] + [f"{k}={v}" for k, v in sorted(env.items())]
    for i, command in enumerate(commands):
        line = shlex.join(become) + " " + command
        script.append(("exec " if i == len(commands) - 1 else "") + line)
    return subprocess.Popen(["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", "\n".join(script)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd="/")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http(port, method, path, body=None, headers=None):
    """(status, body text) of one request to the service."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method=method, headers=headers or {},
                                     data=None if body is None else json.dumps(body).encode())
    try:
        with urllib.request.urlopen(request, timeout=30) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def owner(path):
    return pwd.getpwuid(os.lstat(path).st_uid).pw_name


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def edit_json(path, change):
    """Changes a settings file in place, as an admin's editor would (owner and mode kept)."""
    with open(path) as f:
        values = json.load(f)
    change(values)
    with open(path, "w") as f:
        json.dump(values, f, indent=2)


def check_package_file(fails, deb):
    depends = run(["dpkg-deb", "-f", deb, "Depends"], check=True).stdout
    for library in ("libsqlite3-0", "libpq5", "libsodium23", "libstdc++6"):
        fails.check(library in depends, f"Depends lacks {library}: {depends}")
    listing = run(["dpkg-deb", "-c", deb], check=True).stdout
    for path in ("./usr/lib/quenor-cloud/bin/quenor-cloud", "./usr/lib/quenor-cloud/page/index.html",
                 f".{UNITS}/{SERVICE}", f".{UNITS}/{BACKUP_SERVICE}", f".{UNITS}/{TIMER}", "./usr/sbin/quenor-cloud-admin"):
        fails.check(path in listing, f"the package lacks {path}")


def check_installed(fails, installed):
    print("-- installed: its user, folders, settings, init once, how to get the key", flush=True)
    fails.check(installed.returncode == 0, f"dpkg -i failed: {installed.stdout}{installed.stderr}")
    fails.check("quenor-cloud-admin key" in installed.stdout, f"the install does not say how to get the key: {installed.stdout}")
    account = pwd.getpwnam(USER)
    fails.check(account.pw_uid < 1000 and account.pw_shell.endswith("nologin"), f"{USER} is no system user: {account}")
    fails.check(grp.getgrgid(account.pw_gid).gr_name == USER, "the user's group")
    for path, wanted_mode in ((DATA, 0o700), (BACKUPS, 0o700), (f"{DATA}/secrets.json", 0o600)):
        fails.check(os.path.exists(path) and owner(path) == USER and mode(path) == wanted_mode,
                    f"{path}: owned by {USER}, mode {wanted_mode:o}")
    fails.check(os.path.exists(f"{DATA}/quenor-cloud.db"), "init made no database")
    fails.check(os.path.islink(f"{DATA}/settings.json") and os.readlink(f"{DATA}/settings.json") == SETTINGS,
                "the data folder's settings are the ones in /etc")
    for path in (SETTINGS, BACKUP_CONF):
        fails.check(grp.getgrgid(os.stat(path).st_gid).gr_name == USER and mode(path) == 0o640,
                    f"{path}: root:{USER} 0640")
    key = run([ADMIN, "key"])
    fails.check(key.returncode == 0, f"quenor-cloud-admin key: {key.stderr}")
    return key.stdout.strip().splitlines()[-1] if key.stdout.strip() else ""


def check_units(fails):
    print("-- systemd-analyze on the units", flush=True)
    paths = [os.path.join(UNITS, u) for u in (SERVICE, BACKUP_SERVICE, TIMER)]
    verify = run(["systemd-analyze", "verify"] + paths)
    fails.check(verify.returncode == 0 and not verify.stderr.strip(), f"systemd-analyze verify: {verify.stderr}")
    for unit in (SERVICE, BACKUP_SERVICE):
        security = run(["systemd-analyze", "security", "--offline=true", "--no-pager", os.path.join(UNITS, unit)])
        overall = re.search(r"Overall exposure level for \S+: ([0-9.]+) (\w+)", security.stdout)
        print(f"   {unit}: exposure {overall.group(1)} {overall.group(2)}" if overall else security.stdout + security.stderr,
              flush=True)
        fails.check(bool(overall) and overall.group(2) == "OK", f"{unit}: hardening exposure is not OK")


def check_service(fails, key, port):
    print("-- the service started as its unit starts it", flush=True)
    service = start_as_unit(SERVICE)
    log = []  # its log, read all along so the service never waits on a full pipe
    def read_log():
        for line in service.stderr:
            log.append(line)
    reader = threading.Thread(target=read_log, daemon=True)
    reader.start()
    try:
        started = wait_until(lambda: any('"listening"' in line for line in log) or service.poll() is not None, 60)
        if not fails.check(started and service.poll() is None, "the service did not start: " + "".join(log)):
            return
        status = open(f"/proc/{service.pid}/status").read()
        uid = [line.split()[1] for line in status.splitlines() if line.startswith("Uid:")][0]
        fails.check(int(uid) == pwd.getpwnam(USER).pw_uid, f"the service runs as uid {uid}")

        code, page = http(port, "GET", "/")
        fails.check(code == 200, f"GET /: {code}")
        fails.check(f'"apiKey":"{key}"' in page, "the page served does not carry the deployment's key")
        fails.check('"backendUrl":""' in page, "the page served does not call the address it came from")
        fails.check("@@QUENOR_PACKAGE_API_KEY@@" not in page, "the page still carries the key's placeholder")
        code, answer = http(port, "POST", "/auth/v1/token?grant_type=password",
                            {"email": "owner@company.example", "password": PASSWORD},
                            {"apikey": key, "Content-Type": "application/json"})
        fails.check(code == 200 and "access_token" in answer, f"sign-in: {code} {answer[:200]}")
        # In the service's view of the files, even root writes only to its data folder.
        for path, writable in ((DATA, True), ("/etc/quenor-cloud", False), ("/usr/lib/quenor-cloud", False),
                               (BACKUPS, False), ("/root", False)):
            probe = run(["nsenter", "-t", str(service.pid), "-m", "sh", "-c", f"touch {path}/.probe && rm {path}/.probe"])
            fails.check((probe.returncode == 0) == writable, f"{path} is {'not ' if writable else ''}writable for it")
        for name in os.listdir(DATA):
            path = os.path.join(DATA, name)
            fails.check(os.path.islink(path) or owner(path) == USER, f"{path} belongs to {owner(path)}")

        check_nightly_backup(fails)
    finally:
        service.terminate()
        try:
            code = service.wait(15)
            fails.check(code == 0, f"the service ended with {code} on SIGTERM")
        except subprocess.TimeoutExpired:
            service.kill()
            fails.check(False, "the service did not stop on SIGTERM")


def check_nightly_backup(fails):
    print("-- the nightly backup as its unit runs it, keeping the newest N", flush=True)
    user = pwd.getpwnam(USER)
    old = [f"quenor-cloud-2020010{d}T023000Z.backup" for d in (1, 2)]
    for name in old:
        path = os.path.join(BACKUPS, name)
        open(path, "w").close()
        os.chown(path, user.pw_uid, user.pw_gid)
    with open(BACKUP_CONF, "a") as f:
        f.write("QUENOR_BACKUP_KEEP=2\n")
    backup = start_as_unit(BACKUP_SERVICE)
    out, err = backup.communicate(timeout=120)
    fails.check(backup.returncode == 0, f"the backup unit failed: {out}{err}")
    kept = sorted(os.listdir(BACKUPS))
    fails.check(len(kept) == 2 and kept[0] == old[1], f"kept {kept}, wanted the newest two")
    fails.check(f"removed {old[0]}" in out, f"the backup does not say what it removed: {out}")
    if kept:
        newest = os.path.join(BACKUPS, kept[-1])
        fails.check(owner(newest) == USER and mode(newest) == 0o600, f"{newest}: {USER}'s, mode 0600")
        check = run([ADMIN, "restore", "--from", newest, "--check"])
        fails.check(check.returncode == 0 and "users 1" in check.stdout, f"the backup's check: {check.stdout}{check.stderr}")


def check_removed(fails):
    print("-- removed, its records and backups kept", flush=True)
    removed = run(["dpkg", "-r", PACKAGE])
    fails.check(removed.returncode == 0, f"dpkg -r: {removed.stdout}{removed.stderr}")
    for gone in ("/usr/lib/quenor-cloud", "/usr/sbin/quenor-cloud-admin", os.path.join(UNITS, SERVICE)):
        fails.check(not os.path.exists(gone), f"{gone} is still there")
    for kept in (f"{DATA}/quenor-cloud.db", f"{DATA}/secrets.json", SETTINGS):
        fails.check(os.path.exists(kept), f"{kept} went with the package")
    fails.check(len(os.listdir(BACKUPS)) == 2, "the backups went with the package")


def clean_up():
    """Everything the test made: the package and its settings, the records, the user."""
    if package_state():
        run(["dpkg", "-P", PACKAGE])
    for path in (DATA, BACKUPS, "/etc/quenor-cloud"):
        run(["rm", "-rf", path])
    try:
        pwd.getpwnam(USER)
        run(["userdel", USER])
    except KeyError:
        pass
    try:
        grp.getgrnam(USER)
        run(["groupdel", USER])
    except KeyError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, help="the quenor-cloud built by this tree")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    started = time.monotonic()
    if os.geteuid() != 0:
        print("skipped: installing a package needs root", flush=True)
        return 77
    # One package test on this machine at a time (several checkouts may run their tests at once).
    lock = open("/run/lock/quenor-cloud-package-test.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    if package_state() or os.path.exists(DATA) or os.path.exists(BACKUPS):
        print(f"this machine already has {PACKAGE} (installed, or its records in {DATA} or {BACKUPS}):"
              " the test would take them over; remove them first", flush=True)
        return 1

    os.makedirs(args.work, exist_ok=True)
    built = run([os.path.join(TOP, "scripts", "package"), "--binary", args.binary, "--out", args.work])
    if built.returncode != 0:
        print("scripts/package failed:", built.stdout, built.stderr, flush=True)
        return 1
    print(built.stdout.strip(), flush=True)
    version = open(os.path.join(TOP, "VERSION")).read().split()[0]
    deb = os.path.join(args.work, f"quenor-cloud_{version}_amd64.deb")

    fails = Failures()
    try:
        check_package_file(fails, deb)
        installed = run(["dpkg", "-i", deb])
        print(installed.stdout.strip(), flush=True)
        key = check_installed(fails, installed)
        check_units(fails)
        port = free_port()
        edit_json(SETTINGS, lambda s: s.update(listen=f"127.0.0.1:{port}"))
        added = run([ADMIN, "user", "add", "--email", "owner@company.example", "--role", "owner"],
                    input=PASSWORD + "\n")
        fails.check(added.returncode == 0, f"quenor-cloud-admin user add: {added.stdout}{added.stderr}")
        check_service(fails, key, port)
        check_removed(fails)
    finally:
        clean_up()
    fails.finish(started)
    return 0


if __name__ == "__main__":
    sys.exit(main())
