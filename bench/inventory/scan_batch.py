#!/usr/bin/env python3
"""Receiving throughput of quenor-cloud's scan batches: run by hand after scripts/build; prints
figures, never fails on them.

20 connections (20 scanning devices of one buyer, each in its own scanner session) send
quenor_scanner_scan_batch with one receiving event each for 10 seconds, every event with its own
event id, all of the same garment into the same shipment and stock item, as wrk drives them.
Afterwards the stock item must hold one piece per answered event, plus at most one per device
still in flight when wrk stopped, and equal the sum of its movements. Target: at least 2,000
movements per second on SQLite.
"""
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import urllib.request

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.path.join(TOP, "build", "cloud", "quenor-cloud")
LUA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scan_batch.lua")
DEVICES = int(os.environ.get("BENCH_DEVICES", "20"))
SECONDS = int(os.environ.get("BENCH_SECONDS", "10"))
PASSWORD = "bench-password-1"


def cli(data, *args, stdin=None):
    return subprocess.run([BIN, *args, "--data", data], input=stdin, text=True, check=True,
                          capture_output=True).stdout


def post(url, key, body, token=None):
    headers = {"apikey": key, "Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request(url, json.dumps(body).encode(), headers)
    with urllib.request.urlopen(req) as res:
        return json.loads(res.read() or b"{}")


def main():
    data = tempfile.mkdtemp(prefix="quenor-bench-")
    cli(data, "init")
    cli(data, "buyer", "add", "--code", "BN", "--name", "Bench Buyer")
    cli(data, "location", "add", "--name", "Bench Warehouse", "--type", "warehouse", "--buyer", "BN", "--default")
    for email, role in (("ship@bench.example", "shipment_facility"), ("inv@bench.example", "inventory_manager")):
        cli(data, "user", "add", "--email", email, "--role", role, "--buyer", "BN", stdin=PASSWORD + "\n")
    csv = os.path.join(data, "styles.csv")
    with open(csv, "w") as f:
        f.write("origin,style code,name,department,year,PO number,unit price,unit cost\n"
                "Sri Lanka,H26002,Crew Tee,Tops,2026,PO-1,12.50,4.10\n")
    cli(data, "styles", "import", csv, "--buyer", "BN")
    key = cli(data, "key").strip().splitlines()[-1]

    server = subprocess.Popen([BIN, "serve", "--data", data, "--listen", "127.0.0.1:0"],
                              stderr=subprocess.PIPE, text=True)
    try:
        port = None
        while port is None:
            line = server.stderr.readline()
            if not line:
                sys.exit("quenor-cloud did not start")
            event = json.loads(line) if line.startswith("{") else {}
            if event.get("event") == "listening":
                port = int(event["address"].rsplit(":", 1)[1])
        subprocess.Popen(["cat"], stdin=server.stderr, stdout=subprocess.DEVNULL)
        base = "http://127.0.0.1:%d" % port
        sign_in = lambda email: post(base + "/auth/v1/token?grant_type=password", key,
                                     {"email": email, "password": PASSWORD})["access_token"]
        ship, inv = sign_in("ship@bench.example"), sign_in("inv@bench.example")
        rpc = lambda token, name, args: post(base + "/rest/v1/rpc/" + name, key, args, token)
        rpc(ship, "quenor_shipment_colour_save_v326", {"p_origin_country": "Sri Lanka", "p_style_code": "H26002",
                                                       "p_colour": "Black", "p_colour_slot": 1})
        first = rpc(ship, "quenor_shipment_draft_manual_v322", {
            "p_shipment_id": None, "p_origin_country": "Sri Lanka", "p_style_code": "H26002",
            "p_colour": "Black", "p_colour_slot": 1, "p_size": "M", "p_qty": 1000})
        reference = rpc(ship, "quenor_shipment_dispatch_v314", {"p_shipment_id": first["shipment_id"]})["reference"]
        sessions = [rpc(inv, "quenor_scanner_start_session", {"p_device_id": "mobile-bench-%d" % i})["session_id"]
                    for i in range(DEVICES)]
        env = dict(os.environ, BENCH_TOKEN=inv, BENCH_KEY=key, BENCH_BARCODE=first["barcode"],
                   BENCH_REFERENCE=reference, BENCH_SESSIONS=",".join(sessions))
        out = subprocess.run(["wrk", "-t%d" % min(2, DEVICES), "-c%d" % DEVICES, "-d%ds" % SECONDS, "--latency", "-s", LUA,
                              base + "/rest/v1/rpc/quenor_scanner_scan_batch"],
                             env=env, text=True, capture_output=True, check=True).stdout
        figures = dict(re.findall(r"(\w+)=([\d.]+)", out.split("BENCH", 1)[1]))
        requests, refused = int(figures["requests"]), int(figures["refused"])
        seconds = float(figures["seconds"])
        answered = requests - refused
        with sqlite3.connect(os.path.join(data, "quenor-cloud.db")) as db:
            on_hand, movements, total = db.execute(
                "SELECT i.current_qty, count(m.id), coalesce(sum(m.quantity_change), 0) FROM stock_items i"
                " LEFT JOIN stock_movements m ON m.stock_item_id = i.id GROUP BY i.id").fetchone()
        print("quenor_scanner_scan_batch, %d devices, single-event receiving batches, %ds, SQLite" % (DEVICES, SECONDS))
        print("  movements answered 200  %d (refused %d)" % (answered, refused))
        print("  throughput              %.0f movements/s (target >= 2000)" % (answered / seconds))
        print("  latency                 p50 %s ms, p99 %s ms" % (figures["p50_ms"], figures["p99_ms"]))
        print("  machine load            %.1f (1-minute average, %d cores)" % (os.getloadavg()[0], os.cpu_count()))
        in_flight = on_hand - answered
        verdict = "consistent" if 0 <= in_flight <= DEVICES and on_hand == total == movements else "MISMATCH"
        print("  stock on hand %d = %d answered + %d in flight; sum of %d movements = %d: %s" % (
            on_hand, answered, in_flight, movements, total, verdict))
    finally:
        server.terminate()
        server.wait(timeout=10)
        subprocess.run(["rm", "-rf", data])


if __name__ == "__main__":
    main()
