#!/usr/bin/env python3
"""Manifest workbook of quenor-cloud for a 2,000-line shipment: run by hand after scripts/build;
prints figures, never fails on them.

A confirmed shipment of 50 styles x 4 colours x 10 sizes (2,000 manifest lines) is built through
the database functions, then quenor-vantle-manifest-export-v343 is called RUNS times. Printed:
the workbook's size, the time the service spent on each export (its request log) and the time
seen by the caller over loopback (median and slowest). Target: under 300 ms end to end.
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
RUNS = int(os.environ.get("BENCH_RUNS", "15"))
PASSWORD = "bench-password-1"
STYLES, COLOURS = 50, ["Black", "Navy, Dark", "=HYPERLINK(\"x\")", "Sand"]
SIZES = ["XXS", "XS", "S", "M", "L", "XL", "XXL", "XXXL", "XXXXL", "XXXXXL"]


def cli(data, *args, stdin=None):
    return subprocess.run([BIN, *args, "--data", data], input=stdin, text=True, check=True,
                          capture_output=True).stdout


def post(url, key, body, token=None, raw=False):
    headers = {"apikey": key, "Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request(url, json.dumps(body).encode(), headers)
    with urllib.request.urlopen(req) as res:
        data = res.read()
        return data if raw else json.loads(data or b"{}")


def main():
    if not os.path.exists(BIN):
        sys.exit("bench: build first (scripts/build)")
    data = tempfile.mkdtemp(prefix="quenor-bench-")
    cli(data, "init")
    cli(data, "buyer", "add", "--code", "BN", "--name", "Bench Buyer")
    cli(data, "user", "add", "--email", "ship@bench.example", "--role", "shipment_facility",
        "--buyer", "BN", stdin=PASSWORD + "\n")
    styles = ["H26%03d" % (100 + i) for i in range(STYLES)]
    csv = os.path.join(data, "styles.csv")
    with open(csv, "w") as f:
        f.write("origin,style code,name,department,year,PO number,unit price,unit cost\n")
        for s in styles:
            f.write("Sri Lanka,%s,Tee %s,Tops,2026,PO-1,12.50,4.10\n" % (s, s))
    cli(data, "styles", "import", csv, "--buyer", "BN")
    key = cli(data, "key").strip().splitlines()[-1]

    log_path = os.path.join(data, "serve.log")
    log = open(log_path, "w")
    server = subprocess.Popen([BIN, "serve", "--data", data, "--listen", "127.0.0.1:0"], stderr=log)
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
                     {"email": "ship@bench.example", "password": PASSWORD})["access_token"]
        rpc = lambda name, args: post(base + "/rest/v1/rpc/" + name, key, args, token)

        started = time.monotonic()
        shipment = None
        for s in styles:
            for slot, colour in enumerate(COLOURS, 1):
                rpc("quenor_shipment_colour_save_v326", {"p_origin_country": "Sri Lanka", "p_style_code": s,
                                                          "p_colour": colour, "p_colour_slot": slot})
                for size in SIZES:
                    shipment = rpc("quenor_shipment_draft_manual_v322", {
                        "p_shipment_id": shipment, "p_origin_country": "Sri Lanka", "p_style_code": s,
                        "p_colour": colour, "p_colour_slot": slot, "p_size": size, "p_qty": 5})["shipment_id"]
        rpc("quenor_shipment_dispatch_v314", {"p_shipment_id": shipment})
        lines = len(rpc("quenor_shipment_detail_v314", {"p_shipment_id": shipment})["rows"])
        setup_s = time.monotonic() - started

        seen_ms, size = [], 0
        for _ in range(RUNS):
            t = time.monotonic()
            book = post(base + "/functions/v1/quenor-vantle-manifest-export-v343", key, {"shipment_id": shipment},
                        token, raw=True)
            seen_ms.append((time.monotonic() - t) * 1000)
            size = len(book)
        log.flush()
        served_ms = [json.loads(l)["ms"] for l in open(log_path)
                     if '"fn":"quenor-vantle-manifest-export-v343"' in l]

        print("quenor-vantle-manifest-export-v343, %d manifest lines, %d runs (setup %.1f s)" % (lines, RUNS, setup_s))
        print("  workbook size        %d bytes (%.1f KB)" % (size, size / 1024))
        print("  in the service       median %.1f ms, slowest %.1f ms" % (statistics.median(served_ms), max(served_ms)))
        print("  seen by the caller   median %.1f ms, slowest %.1f ms (target < 300 ms)" % (
            statistics.median(seen_ms), max(seen_ms)))
        print("  machine load         %.1f (1-minute average, %d cores)" % (os.getloadavg()[0], os.cpu_count()))
    finally:
        server.terminate()
        server.wait(timeout=10)
        log.close()
        subprocess.run(["rm", "-rf", data])


if __name__ == "__main__":
    main()
