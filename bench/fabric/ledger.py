#!/usr/bin/env python3
"""The fabric store at size: run by hand after scripts/build; prints figures, never fails on them.

Receives BENCH_LOTS lots of 999 rolls each (the largest lot the workspace sends) through
quenor_fabric_create_lot_v353 under a fabric sign-in, then reads the whole roll ledger as the
CSV export does (pages of 500 until a shorter one), a ledger page of 40 with a search, the
dashboard and one roll scan. Prints the time of each and checks that every roll was read once
with a code of its own.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.path.join(TOP, "build", "cloud", "quenor-cloud")
LOTS = int(os.environ.get("BENCH_LOTS", "10"))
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


def timed(fn):
    start = time.perf_counter()
    out = fn()
    return out, (time.perf_counter() - start) * 1000


def main():
    data = tempfile.mkdtemp(prefix="quenor-bench-")
    cli(data, "init")
    cli(data, "location", "add", "--name", "Bench Fabric Store", "--type", "fabric_store")
    cli(data, "user", "add", "--email", "inv@bench.example", "--role", "owner", stdin=PASSWORD + "\n")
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
        main_token = post(base + "/auth/v1/token?grant_type=password", key,
                          {"email": "inv@bench.example", "password": PASSWORD})["access_token"]
        hash_ = post(base + "/functions/v1/quenor-vantle-staff-one-click", key, {"workspace": "inventory_manager"},
                     main_token)["token_hash"]
        token = post(base + "/auth/v1/verify", key, {"type": "email", "token_hash": hash_})["access_token"]
        rpc = lambda name, args: post(base + "/rest/v1/rpc/" + name, key, args, token)

        lot_ms = []
        for i in range(LOTS):
            quantities = [round(40 + (r % 23) * 0.7, 1) for r in range(999)]
            _, ms = timed(lambda: rpc("quenor_fabric_create_lot_v353", {
                "p_fabric_name": "Bench Twill %d" % i, "p_origin_country": "Sri Lanka",
                "p_roll_quantities": quantities, "p_stock_unit": "m", "p_width_unit": "in",
                "p_rack": "R-%02d" % i}))
            lot_ms.append(ms)

        def export():
            rows, offset = [], 0
            while True:
                page = rpc("quenor_fabric_inventory_page_v353", {"p_limit": 500, "p_offset": offset})["rows"]
                rows += page
                offset += len(page)
                if len(page) < 500:
                    return rows
        rows, export_ms = timed(export)
        codes = {r["barcode"] for r in rows}
        search, search_ms = timed(lambda: rpc("quenor_fabric_inventory_page_v353", {
            "p_search": "R-03", "p_status": "in_stock", "p_assignment": "all", "p_limit": 40, "p_offset": 400}))
        _, dash_ms = timed(lambda: rpc("quenor_fabric_dashboard_v353", {}))
        _, scan_ms = timed(lambda: rpc("quenor_fabric_scan_v353", {"p_barcode": rows[-1]["barcode"]}))

        total = LOTS * 999
        print("fabric store: %d lots of 999 rolls (%d rolls) on SQLite" % (LOTS, total))
        print("  create lot of 999 rolls: median %.0f ms, slowest %.0f ms" % (statistics.median(lot_ms), max(lot_ms)))
        print("  full ledger in pages of 500 (the CSV export): %d rolls, %d distinct codes, %.0f ms"
              % (len(rows), len(codes), export_ms))
        print("  ledger page of 40 with search and status (total %d): %.1f ms" % (search["total"], search_ms))
        print("  dashboard: %.1f ms   roll scan: %.1f ms" % (dash_ms, scan_ms))
        if len(rows) != total or len(codes) != total:
            print("  NOTE: expected %d rolls with distinct codes" % total)
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
