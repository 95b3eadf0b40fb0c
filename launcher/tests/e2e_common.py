"""Shared pieces of the launcher's end-to-end tests (Linux build and Windows build under Wine).

Both run the real program with a stand-in browser that follows one protocol, in a control
folder: args-<pid>.txt (its path, then one line per argument), handoff-<pid> (it handed the
address to the process already holding the profile), response-<pid>.bin (the raw answer to
GET <app url>), and quit (created here: every stand-in exits).
"""
import os
import socket
import sys
import time

PAGE_HEADERS = [
    ("Content-Type", "text/html; charset=utf-8"),
    ("Cache-Control", "no-store, no-cache, must-revalidate, max-age=0"),
    ("Pragma", "no-cache"),
    ("Expires", "0"),
]


class Failures:
    """Collects failed checks so one run reports all of them."""

    def __init__(self):
        self.items = []

    def check(self, ok, what):
        if not ok:
            self.items.append(what)
            print("FAIL:", what, flush=True)
        return ok

    def finish(self, started):
        print(f"took {time.monotonic() - started:.1f} s", flush=True)
        if self.items:
            print(f"{len(self.items)} check(s) failed", flush=True)
            sys.exit(1)
        print("all checks passed", flush=True)


def wait_until(predicate, timeout, step=0.02):
    """The first truthy value of predicate(), or None after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def wait_for_exit(process, timeout):
    """Seconds until process ended, or None if it still runs after timeout."""
    start = time.monotonic()
    try:
        process.wait(timeout)
    except Exception:
        return None
    return time.monotonic() - start


class StandinDir:
    def __init__(self, path):
        self.path = path

    def reset(self):
        os.makedirs(self.path, exist_ok=True)
        for name in os.listdir(self.path):
            os.remove(os.path.join(self.path, name))

    def runs(self):
        """{pid: [own path, arg1, ...]} of every stand-in started so far."""
        runs = {}
        for name in os.listdir(self.path):
            if name.startswith("args-") and name.endswith(".txt"):
                with open(os.path.join(self.path, name), encoding="utf-8") as f:
                    runs[name[5:-4]] = f.read().split("\n")[:-1]
        return runs

    def response(self, pid):
        path = os.path.join(self.path, f"response-{pid}.bin")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def handed_off(self, pid):
        return os.path.exists(os.path.join(self.path, f"handoff-{pid}"))

    def quit(self):
        open(os.path.join(self.path, "quit"), "w").close()


def page_response_problems(raw, page, head_only=False):
    """What is wrong with a raw HTTP response that should carry the page (for a HEAD request:
    its headers, with the page's length and no body)."""
    if raw is None:
        return ["no response"]
    head, sep, body = raw.partition(b"\r\n\r\n")
    if not sep:
        return ["response has no end of headers"]
    lines = head.decode("latin-1").split("\r\n")
    problems = []
    if not lines[0].startswith("HTTP/1.1 200 "):
        problems.append(f"status line {lines[0]!r}")
    headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]
    for name, value in PAGE_HEADERS:
        values = [v for n, v in headers if n.lower() == name.lower()]
        if values != [value]:
            problems.append(f"{name}: {values!r}, wanted [{value!r}]")
    lengths = [v for n, v in headers if n.lower() == "content-length"]
    if lengths != [str(len(page))]:
        problems.append(f"Content-Length: {lengths!r}, wanted [{len(page)}]")
    if body != (b"" if head_only else page):
        problems.append(f"body of {len(body)} bytes is not {'empty' if head_only else 'the page'}")
    return problems


class RawClient:
    """One connection that sends bytes exactly as given and reads answers one at a time.
    A read waiting longer than `timeout` seconds counts as no answer."""

    def __init__(self, port, timeout=4):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""

    def send(self, data):
        """False when the connection is gone (the answers read after it then fail)."""
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def _fill(self):
        chunk = self.sock.recv(65536)
        self.buffer += chunk
        return bool(chunk)

    def answer(self, head_only=False):
        """The next whole answer (head, then Content-Length bytes unless head_only), or None."""
        try:
            while b"\r\n\r\n" not in self.buffer:
                if not self._fill():
                    return None
            head, _, _ = self.buffer.partition(b"\r\n\r\n")
            size = len(head) + 4
            if not head_only:
                for line in head.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        size += int(value)
            while len(self.buffer) < size:
                if not self._fill():
                    return None
        except (OSError, ValueError):
            return None
        raw, self.buffer = self.buffer[:size], self.buffer[size:]
        return raw

    def closed_by_server(self):
        """True when the server ends the connection with nothing more sent."""
        try:
            return self.buffer == b"" and not self._fill()
        except OSError:
            return False

    def close(self):
        self.sock.close()


def get_page(port, timeout=5):
    """GET / on 127.0.0.1:port with Connection: close; the raw response, or None."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
            chunks = []
            while chunk := s.recv(65536):
                chunks.append(chunk)
            return b"".join(chunks)
    except OSError:
        return None


def hang_on(port):
    """Two connections a browser can leave behind: one idle after a keep-alive request, one
    whose request headers never finish. Returns them; close them when done."""
    idle = socket.create_connection(("127.0.0.1", port), timeout=5)
    idle.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    received = b""
    while b"\r\n\r\n" not in received:
        received += idle.recv(65536)
    head, _, body = received.partition(b"\r\n\r\n")
    length = int([l.split(b":")[1] for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0])
    while len(body) < length:
        body += idle.recv(65536)
    slow = socket.create_connection(("127.0.0.1", port), timeout=5)
    slow.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
    return [idle, slow]


def listening_addresses(pids):
    """The addresses ('a.b.c.d:port' or '[v6]:port') the processes `pids` listen on, from /proc."""
    inodes = set()
    for pid in pids:
        fd_dir = f"/proc/{pid}/fd"
        for fd in os.listdir(fd_dir):
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    found = []
    for table, v6 in (("/proc/net/tcp", False), ("/proc/net/tcp6", True)):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[3] != "0A" or fields[9] not in inodes:  # 0A: LISTEN
                continue
            address, port = fields[1].split(":")
            if v6:
                host = "[" + address + "]"
            else:
                host = ".".join(str(b) for b in reversed(bytes.fromhex(address)))
            found.append(f"{host}:{int(port, 16)}")
    return found


def port_of(args):
    """The port in the --app= argument, or None."""
    for arg in args:
        if arg.startswith("--app=http://127.0.0.1:"):
            return int(arg[len("--app=http://127.0.0.1:"):].rstrip("/"))
    return None
