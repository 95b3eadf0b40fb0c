#!/usr/bin/env python3
"""The company console's heavy calls on quenor-cloud (SQLite): run by hand after scripts/build;
prints figures, never fails on them.

1. Style registry: a CSV of STYLES styles (about 70 bytes a row, near the console's 640 KB limit at
   the default 8,000) previewed and applied on an empty registry, then the same file with every
   price changed previewed and applied again.
2. Audit list: MOVEMENTS stock movements (scans) with one in fifty a stock adjustment or deletion,
   written straight into the database file as a busy year of one buyer, then the first page of the
   audit list (every kind), stock adjustments only, and one person's changes.
Printed: the time the service spent on each call (its request log), median of RUNS, and the ratio
of the audit list to a call of the same size that reads nothing (the accounts list).
"""
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.path.join(TOP, "build", "cloud", "quenor-cloud")
RUNS = int(os.environ.get("BENCH_RUNS", "9"))
STYLES = int(os.environ.get("BENCH_STYLES", "8000"))
MOVEMENTS = int(os.environ.get("BENCH_MOVEMENTS", "200000"))
PASSWORD = "bench-password-1"
HEADER = "origin,style code,name,department,year,PO number,unit price,unit cost\n"


def cli(data, *args, stdin=None):
    return subprocess.run([BIN, *args, "--data", data], input=stdin, text=True, check=True,
                          capture_output=True, env={**os.environ, "QUENOR_CLOUD_PASSWORD_HASHING": "min"}).stdout


def post(url, key, body, token=None):
    headers = {"apikey": key, "Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request(url, json.dumps(body).encode(), headers)
    with urllib.request.urlopen(req) as res:
        return json.loads(res.read() or b"{}")


def registry_csv(price):
    rows = ["%s,B%06d,Style %d,Knit,2026,PO-%d,%.2f,%.2f\n" % ("Sri Lanka" if i % 3 else "Bangladesh", i, i, i % 97,
                                                              price + i % 50, price / 3)
            for i in range(STYLES)]
    return HEADER + "".join(rows)


def seed_movements(db_path, buyer, location, owner):
    """A busy year: MOVEMENTS receive scans and sales, one in fifty an adjustment or deletion."""
    con = sqlite3.connect(db_path)
    style = str(uuid.uuid4())
    con.execute("INSERT INTO styles(id, client_id, origin_country, style_code, style_key, ean_serial, source,"
                " created_at, updated_at) VALUES (?, ?, 'Sri Lanka', 'ZZ1', 'ZZ1', 9999999, 'import', 'x', 'x')",
                (style, buyer))
    items = []
    for n in range(200):
        barcode = "29%011d" % n
        con.execute("INSERT INTO skus(barcode, client_id, style_id, slot, size, kind, created_at)"
                    " VALUES (?, ?, ?, 1, 'M', 'production', 'x')", (barcode, buyer, style))
        item = str(uuid.uuid4())
        con.execute("INSERT INTO stock_items(id, client_id, barcode, location_id, created_at, updated_at)"
                    " VALUES (?, ?, ?, ?, 'x', 'x')", (item, buyer, barcode, location))
        items.append((item, barcode))
    base = con.execute("SELECT base FROM stock_movement_serial_base").fetchone()[0]
    start = time.time() - 365 * 86400
    rows = []
    for n in range(MOVEMENTS):
        item, barcode = items[n % len(items)]
        op = ("stock_adjustment" if n % 100 == 0 else "stock_delete") if n % 50 == 0 else \
            ("receive_shipment" if n % 2 else "retail_sale")
        at = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(start + n * 365 * 86400 / MOVEMENTS))
        rows.append((str(uuid.uuid4()), base + n + 1, item, buyer, location, barcode, op, 1, 1, "count", owner, at))
    con.executemany("INSERT INTO stock_movements(id, seq, stock_item_id, client_id, location_id, barcode, operation,"
                    " quantity_change, quantity_after, reason, user_id, scanned_at)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    con.commit()
    con.close()


def main():
    if not os.path.exists(BIN):
        sys.exit("bench: build first (scripts/build)")
    data = tempfile.mkdtemp(prefix="quenor-bench-console-")
    cli(data, "init")
    cli(data, "buyer", "add", "--code", "BN", "--name", "Bench Buyer")
    cli(data, "location", "add", "--name", "Bench Warehouse", "--type", "warehouse", "--buyer", "BN", "--default")
    cli(data, "user", "add", "--email", "owner@bench.example", "--role", "owner", stdin=PASSWORD + "\n")
    key = cli(data, "key").strip().splitlines()[-1]
    db_path = os.path.join(data, "quenor-cloud.db")
    con = sqlite3.connect(db_path)
    buyer = con.execute("SELECT id FROM buyers").fetchone()[0]
    location = con.execute("SELECT id FROM locations").fetchone()[0]
    owner = con.execute("SELECT id FROM users").fetchone()[0]
    con.close()
    started = time.monotonic()
    seed_movements(db_path, buyer, location, owner)
    seed_s = time.monotonic() - started

    log_path = os.path.join(data, "serve.log")
    log = open(log_path, "w")
    server = subprocess.Popen([BIN, "serve", "--data", data, "--listen", "127.0.0.1:0"], stderr=log,
                              env={**os.environ, "QUENOR_CLOUD_PASSWORD_HASHING": "min"})
    try:
        port = None
        while port is None:
            time.sleep(0.05)
            for line in open(log_path):
                event = json.loads(line) if line.startswith("{") else {}
                if event.get("event") == "listening":
                    port = int(event["address"].rsplit(":", 1)[1])
            if server.poll() is not None:
                sys.exit("quenor-cloud did not start")
        base = "http://127.0.0.1:%d" % port
        token = post(base + "/auth/v1/token?grant_type=password", key,
                     {"email": "owner@bench.example", "password": PASSWORD})["access_token"]
        rpc = lambda name, args: post(base + "/rest/v1/rpc/" + name, key, args, token)

        def served(fn, skip=0, want=0):
            """The service's own times for fn's calls after the first `skip`; waits for `want` of them
            (a request's log line is written once its answer has gone out)."""
            for _ in range(200):
                ms = [json.loads(l)["ms"] for l in open(log_path) if '"fn":"%s"' % fn in l][skip:]
                if len(ms) >= want:
                    return ms
                time.sleep(0.05)
            sys.exit("bench: the service logged %d of %d calls of %s" % (len(ms), want, fn))

        first, second = registry_csv(20.0), registry_csv(21.0)
        timings = {}
        for label, csv in (("new registry", first), ("every price changed", second)):
            before = {fn: len(served(fn)) for fn in ("quenor_console_styles_preview", "quenor_console_styles_apply")}
            for _ in range(RUNS):
                preview = rpc("quenor_console_styles_preview", {"p_buyer_code": "BN", "p_csv": csv})
            answer = rpc("quenor_console_styles_apply", {"p_buyer_code": "BN", "p_csv": csv})
            timings[label] = (served("quenor_console_styles_preview", before["quenor_console_styles_preview"], RUNS),
                              served("quenor_console_styles_apply", before["quenor_console_styles_apply"], 1),
                              len(preview["added"]), len(preview["changed"]), answer)

        audits = {}
        for label, args in (("every kind", {}), ("stock adjustments", {"p_kind": "stock_adjustment"}),
                            ("one person", {"p_user_id": owner}), ("accounts list", None)):
            fn = "quenor_console_accounts" if args is None else "quenor_console_audit"
            skip = len(served(fn))
            for _ in range(RUNS):
                rows = rpc(fn, args or {})
            audits[label] = (statistics.median(served(fn, skip, RUNS)), len(rows.get("rows", rows.get("accounts", []))))

        print("company console on SQLite, %d runs each (seeding %d movements took %.1f s)" % (RUNS, MOVEMENTS, seed_s))
        print("  style CSV of %d rows, %.0f KB" % (STYLES, len(first) / 1024))
        for label, (previews, applies, added, changed, answer) in timings.items():
            print("    %-22s preview median %.1f ms (%d new, %d changed), apply %.1f ms (%s)" % (
                label, statistics.median(previews), added, changed, applies[0], answer))
        print("  audit list, first page of 100, over %d movements" % MOVEMENTS)
        for label, (ms, n) in audits.items():
            print("    %-22s median %.1f ms (%d rows)" % (label, ms, n))
        print("    audit every kind / accounts list: %.1fx" % (audits["every kind"][0] / max(audits["accounts list"][0], 0.1)))
        print("  machine load         %.1f (1-minute average, %d cores)" % (os.getloadavg()[0], os.cpu_count()))
    finally:
        server.terminate()
        server.wait(timeout=10)
        log.close()
        subprocess.run(["rm", "-rf", data])


if __name__ == "__main__":
    main()
