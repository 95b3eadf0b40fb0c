#!/usr/bin/env python3
"""How long `quenor-cloud backup` takes on a large deployment while scanning goes on: run by hand
after scripts/build; prints figures, never fails on them.

A deployment with BENCH_MOVEMENTS stock movements (default 1,000,000; written straight into the
database, as the ledger would hold them: the item's stock is their sum) is backed up twice: once
idle, once while BENCH_DEVICES devices (default 20) send receiving scans through wrk
(bench/inventory/scan_batch.lua), each with its own event id. Printed: the database's size, each
backup's time and size (and how long it held the snapshot of the records: the rest is checking
the copy, which holds nothing of the service's), the scans answered per second and their p99
without and with the backup running, and the restore time into an empty folder with the check
that the restored ledger adds up. BENCH_ENGINE=postgresql runs the deployment on a throwaway PostgreSQL cluster
(scripts/pg-scratch) instead of SQLite. BENCH_KEEP=1 keeps the deployment's folder.

    bench/backup/backup_under_scans.py                 # 1M movements, SQLite
    BENCH_MOVEMENTS=100000 BENCH_ENGINE=postgresql bench/backup/backup_under_scans.py
"""
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.path.join(TOP, "build", "cloud", "quenor-cloud")
LUA = os.path.join(TOP, "bench", "inventory", "scan_batch.lua")
MOVEMENTS = int(os.environ.get("BENCH_MOVEMENTS", "1000000"))
DEVICES = int(os.environ.get("BENCH_DEVICES", "20"))
ENGINE = os.environ.get("BENCH_ENGINE", "sqlite")
PASSWORD = "bench-password-1"


class Deployment:
    """A data folder, and on PostgreSQL a scratch cluster with a database of its own."""

    def __init__(self):
        self.data = tempfile.mkdtemp(prefix="quenor-bench-backup-")
        self.url = None
        if ENGINE == "postgresql":
            # A folder of its own: the server's account must reach it, and the data folder is private.
            self.cluster = os.path.join(tempfile.gettempdir(), "quenor-bench-pg-" + os.path.basename(self.data))
            server = subprocess.run([os.path.join(TOP, "scripts", "pg-scratch"), "start", self.cluster],
                                    text=True, capture_output=True, check=True).stdout.strip()
            subprocess.run(["psql", "-q", server, "-c", "CREATE DATABASE bench"], check=True)
            self.url = server.replace("/postgres?", "/bench?")

    def args(self):
        return ["--data", self.data] + (["--database-url", self.url] if self.url else [])

    def cli(self, *args, stdin=None):
        return subprocess.run([BIN, *args, *self.args()], input=stdin, text=True, check=True,
                              capture_output=True).stdout

    def sql(self, statements):
        """Runs SQL on the deployment's database; the rows of the last statement."""
        if self.url:
            out = subprocess.run(["psql", "-q", "-At", "-v", "ON_ERROR_STOP=1", self.url, "-c", statements],
                                 text=True, capture_output=True, check=True).stdout
            return [line.split("|") for line in out.splitlines() if line]
        with sqlite3.connect(os.path.join(self.data, "quenor-cloud.db"), isolation_level=None) as db:
            db.execute("PRAGMA busy_timeout = 10000")
            rows = []
            for statement in filter(str.strip, statements.split(";")):
                rows = db.execute(statement).fetchall()
            return rows

    def size(self):
        if self.url:
            return int(self.sql("SELECT pg_database_size('bench')")[0][0])
        return sum(os.path.getsize(os.path.join(self.data, f)) for f in os.listdir(self.data)
                   if f.startswith("quenor-cloud.db"))

    def close(self):
        if os.environ.get("BENCH_KEEP"):
            print("  kept:", self.data)
            return
        if self.url:
            subprocess.run([os.path.join(TOP, "scripts", "pg-scratch"), "stop", self.cluster])
        shutil.rmtree(self.data, ignore_errors=True)


def post(url, key, body, token=None):
    headers = {"apikey": key, "Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request(url, json.dumps(body).encode(), headers)
    with urllib.request.urlopen(req) as res:
        return json.loads(res.read() or b"{}")


def seed_movements(d, reference):
    """MOVEMENTS receiving movements of the one stock item, numbered after the one scanned, and
    the item's stock raised by as many, so the ledger adds up; new scans are numbered after them."""
    item, client, location, barcode, shipment, seq = d.sql(
        "SELECT stock_item_id, client_id, location_id, barcode, shipment_id, seq FROM stock_movements")[0]
    seq = int(seq)
    series = ("generate_series(1, %d) AS g(n)" % MOVEMENTS if d.url else
              "(WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %d) SELECT n FROM c) AS g"
              % MOVEMENTS)
    pad = "lpad(n::text, 12, '0')" if d.url else "printf('%012d', n)"
    d.sql(f"""BEGIN;
        INSERT INTO stock_movements(id, seq, event_id, stock_item_id, client_id, location_id, barcode, operation,
          quantity_change, quantity_after, reference, shipment_id, scanned_at)
        SELECT 'b0000000-0000-4000-8000-' || {pad}, {seq} + n, 'e0000000-0000-4000-8000-' || {pad}, '{item}',
          '{client}', '{location}', '{barcode}', 'receive_shipment', 1, 1 + n, '{reference}', '{shipment}',
          '2026-01-01T00:00:00.000Z' FROM {series};
        UPDATE stock_items SET current_qty = current_qty + {MOVEMENTS}, received = received + {MOVEMENTS}
          WHERE id = '{item}';
        UPDATE stock_movement_serial_base SET base = base + {seq + MOVEMENTS};
        COMMIT""")
    if not d.url:
        d.sql("PRAGMA wal_checkpoint(TRUNCATE)")


def timed_backup(d, to):
    """(seconds, of which the snapshot of the records was held) of one backup command."""
    started = time.monotonic()
    out = d.cli("backup", "--to", to)
    return time.monotonic() - started, float(re.search(r"one snapshot of ([\d.]+) s", out).group(1))


def scans(base, env, seconds):
    out = subprocess.run(["wrk", "-t%d" % min(2, DEVICES), "-c%d" % DEVICES, "-d%ds" % seconds, "--latency",
                          "-s", LUA, base + "/rest/v1/rpc/quenor_scanner_scan_batch"],
                         env=env, text=True, capture_output=True, check=True).stdout
    figures = dict(re.findall(r"(\w+)=([\d.]+)", out.split("BENCH", 1)[1]))
    answered = int(figures["requests"]) - int(figures["refused"])
    return answered / float(figures["seconds"]), float(figures["p99_ms"]), int(figures["refused"])


def main():
    d = Deployment()
    server = None
    try:
        d.cli("init")
        d.cli("buyer", "add", "--code", "BN", "--name", "Bench Buyer")
        d.cli("location", "add", "--name", "Bench Warehouse", "--type", "warehouse", "--buyer", "BN", "--default")
        for email, role in (("ship@bench.example", "shipment_facility"), ("inv@bench.example", "inventory_manager")):
            d.cli("user", "add", "--email", email, "--role", role, "--buyer", "BN", stdin=PASSWORD + "\n")
        csv = os.path.join(d.data, "styles.csv")
        with open(csv, "w") as f:
            f.write("origin,style code,name,department,year,PO number,unit price,unit cost\n"
                    "Sri Lanka,H26002,Crew Tee,Tops,2026,PO-1,12.50,4.10\n")
        d.cli("styles", "import", csv, "--buyer", "BN")
        key = d.cli("key").strip().splitlines()[-1]

        server = subprocess.Popen([BIN, "serve", *d.args(), "--listen", "127.0.0.1:0"], stderr=subprocess.PIPE,
                                  text=True)
        port = None
        while port is None:
            line = server.stderr.readline()
            if not line:
                sys.exit("quenor-cloud did not start")
            event = json.loads(line) if line.startswith("{") else {}
            if event.get("event") == "listening":
                port = int(event["address"].rsplit(":", 1)[1])
        threading.Thread(target=lambda: [None for _ in server.stderr], daemon=True).start()
        base = "http://127.0.0.1:%d" % port
        sign_in = lambda email: post(base + "/auth/v1/token?grant_type=password", key,  # noqa: E731
                                     {"email": email, "password": PASSWORD})["access_token"]
        ship, inv = sign_in("ship@bench.example"), sign_in("inv@bench.example")
        rpc = lambda token, name, args: post(base + "/rest/v1/rpc/" + name, key, args, token)  # noqa: E731
        rpc(ship, "quenor_shipment_colour_save_v326", {"p_origin_country": "Sri Lanka", "p_style_code": "H26002",
                                                       "p_colour": "Black", "p_colour_slot": 1})
        first = rpc(ship, "quenor_shipment_draft_manual_v322", {
            "p_shipment_id": None, "p_origin_country": "Sri Lanka", "p_style_code": "H26002",
            "p_colour": "Black", "p_colour_slot": 1, "p_size": "M", "p_qty": 1000})
        reference = rpc(ship, "quenor_shipment_dispatch_v314", {"p_shipment_id": first["shipment_id"]})["reference"]
        sessions = [rpc(inv, "quenor_scanner_start_session", {"p_device_id": "mobile-bench-%d" % i})["session_id"]
                    for i in range(DEVICES)]
        rpc(inv, "quenor_scanner_scan_batch", {"p_session_id": sessions[0], "p_device_id": "mobile-bench", "p_events": [
            {"event_id": "f0000000-0000-4000-8000-000000000001", "barcode": first["barcode"], "delta": 1,
             "physical_scans": 1, "operation": "receive_shipment", "reference": reference, "location_id": None}]})

        started = time.monotonic()
        seed_movements(d, reference)
        print("backup of %s stock movements on %s, %d scanning devices" % (
            format(MOVEMENTS, ","), "PostgreSQL" if d.url else "SQLite", DEVICES))
        print("  seeded in %.1f s; database %.0f MB" % (time.monotonic() - started, d.size() / 1e6))

        idle_time, idle_snapshot = timed_backup(d, os.path.join(d.data, "idle.backup"))
        size = os.path.getsize(os.path.join(d.data, "idle.backup"))
        print("  backup, idle                 %6.2f s  (snapshot held %.2f s; %.0f MB file)" % (
            idle_time, idle_snapshot, size / 1e6))

        env = dict(os.environ, BENCH_TOKEN=inv, BENCH_KEY=key, BENCH_BARCODE=first["barcode"],
                   BENCH_REFERENCE=reference, BENCH_SESSIONS=",".join(sessions))
        window = max(3, int(idle_time * 2) + 2)
        alone_rate, alone_p99, _ = scans(base, env, window)
        print("  scans alone                  %6.0f /s, p99 %.1f ms (%d s)" % (alone_rate, alone_p99, window))

        result = {}
        load = threading.Thread(target=lambda: result.update(zip(("rate", "p99", "refused"), scans(base, env, window))))
        load.start()
        time.sleep(1)  # the devices are scanning before the backup starts
        busy_time, busy_snapshot = timed_backup(d, os.path.join(d.data, "busy.backup"))
        load.join()
        print("  backup, while scanning       %6.2f s  (snapshot held %.2f s; %.2f x idle)" % (
            busy_time, busy_snapshot, busy_time / idle_time))
        print("  scans during it              %6.0f /s, p99 %.1f ms, %d refused (%.2f x the rate alone)" % (
            result["rate"], result["p99"], result["refused"], result["rate"] / alone_rate))

        started = time.monotonic()
        restored = os.path.join(d.data, "restored")
        subprocess.run([BIN, "restore", "--from", os.path.join(d.data, "busy.backup"), "--data", restored],
                       check=True, capture_output=True)
        restore_time = time.monotonic() - started
        with sqlite3.connect(os.path.join(restored, "quenor-cloud.db")) as db:
            movements, off = db.execute(
                "SELECT (SELECT count(*) FROM stock_movements),"
                " (SELECT count(*) FROM stock_items i WHERE current_qty <>"
                "  (SELECT coalesce(sum(quantity_change), 0) FROM stock_movements m WHERE m.stock_item_id = i.id))"
            ).fetchone()
        print("  restore into a folder        %6.2f s  (%s movements; ledger %s)" % (
            restore_time, format(movements, ","), "adds up" if off == 0 else "MISMATCH"))
        print("  machine load                 %.1f (1-minute average, %d cores)" % (os.getloadavg()[0], os.cpu_count()))
    finally:
        if server:
            server.terminate()
            server.wait(timeout=30)
        d.close()


if __name__ == "__main__":
    main()
