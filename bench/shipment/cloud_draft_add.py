#!/usr/bin/env python3
"""Shared-draft scanning throughput of quenor-cloud: run by hand after scripts/build; prints
figures, never fails on them.

20 connections (20 scanning devices of one buyer) call quenor_shipment_draft_add_v314 with no
draft id for 10 seconds, all adding the same garment at the same origin, as wrk drives them.
Afterwards the one open draft must hold the pieces of every add that answered 200, plus at most
one add per device still in flight when wrk stopped: anything else is a lost or doubled piece
and is reported. Target: at least 2,000 adds per second.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.request

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.path.join(TOP, "build", "cloud", "quenor-cloud")
LUA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cloud_draft_add.lua")
DEVICES = int(os.environ.get("BENCH_DEVICES", "20"))
SECONDS = int(os.environ.get("BENCH_SECONDS", "10"))
PASSWORD = "bench-password-1"
# postgresql://... to run the service on PostgreSQL (an empty database); else SQLite.
DATABASE_URL = os.environ.get("BENCH_DATABASE_URL", "")
WHERE = ["--database-url", DATABASE_URL] if DATABASE_URL else []


def cli(data, *args, stdin=None):
    return subprocess.run([BIN, *args, "--data", data, *WHERE], input=stdin, text=True, check=True,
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
    cli(data, "user", "add", "--email", "ship@bench.example", "--role", "shipment_facility",
        "--buyer", "BN", stdin=PASSWORD + "\n")
    csv = os.path.join(data, "styles.csv")
    with open(csv, "w") as f:
        f.write("origin,style code,name,department,year,PO number,unit price,unit cost\n"
                "Sri Lanka,H26002,Crew Tee,Tops,2026,PO-1,12.50,4.10\n")
    cli(data, "styles", "import", csv, "--buyer", "BN")
    key = cli(data, "key").strip().splitlines()[-1]

    server = subprocess.Popen([BIN, "serve", "--data", data, *WHERE, "--listen", "127.0.0.1:0"],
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
        # Keep draining the log so the server never blocks on it.
        subprocess.Popen(["cat"], stdin=server.stderr, stdout=subprocess.DEVNULL)
        base = "http://127.0.0.1:%d" % port
        token = post(base + "/auth/v1/token?grant_type=password", key,
                     {"email": "ship@bench.example", "password": PASSWORD})["access_token"]
        rpc = lambda name, args: post(base + "/rest/v1/rpc/" + name, key, args, token)
        rpc("quenor_shipment_colour_save_v326", {"p_origin_country": "Sri Lanka", "p_style_code": "H26002",
                                                  "p_colour": "Black", "p_colour_slot": 1})
        first = rpc("quenor_shipment_draft_manual_v322", {
            "p_shipment_id": None, "p_origin_country": "Sri Lanka", "p_style_code": "H26002",
            "p_colour": "Black", "p_colour_slot": 1, "p_size": "M", "p_qty": 1})
        env = dict(os.environ, BENCH_TOKEN=token, BENCH_KEY=key, BENCH_BARCODE=first["barcode"])
        out = subprocess.run(["wrk", "-t%d" % min(2, DEVICES), "-c%d" % DEVICES, "-d%ds" % SECONDS, "--latency", "-s", LUA,
                              base + "/rest/v1/rpc/quenor_shipment_draft_add_v314"],
                             env=env, text=True, capture_output=True, check=True).stdout
        figures = dict(re.findall(r"(\w+)=([\d.]+)", out.split("BENCH", 1)[1]))
        requests, refused = int(figures["requests"]), int(figures["refused"])
        seconds = float(figures["seconds"])
        detail = rpc("quenor_shipment_detail_v314", {"p_shipment_id": first["shipment_id"]})
        held = sum(r["expected"] for r in detail["rows"])
        drafts = [s for s in rpc("quenor_shipments_page_v314", {"p_limit": 500, "p_offset": 0})["rows"]
                  if s["status"] == "building"]
        print("quenor_shipment_draft_add_v314, %d devices, one shared draft, %ds, %s" % (
            DEVICES, SECONDS, "PostgreSQL" if DATABASE_URL else "SQLite"))
        print("  adds answered 200   %d (refused %d)" % (requests - refused, refused))
        print("  throughput          %.0f adds/s (target >= 2000)" % ((requests - refused) / seconds))
        print("  latency             p50 %s ms, p99 %s ms" % (figures["p50_ms"], figures["p99_ms"]))
        print("  open drafts         %d (must be 1)" % len(drafts))
        print("  machine load        %.1f (1-minute average, %d cores)" % (os.getloadavg()[0], os.cpu_count()))
        # wrk stops counting with up to one add per device still on its way; those land too.
        answered = 1 + requests - refused
        in_flight = held - answered
        verdict = "consistent" if 0 <= in_flight <= DEVICES else "MISMATCH: pieces lost or doubled"
        print("  pieces in the draft %d = %d answered + %d in flight when wrk stopped (at most %d): %s" % (
            held, answered, in_flight, DEVICES, verdict))
    finally:
        server.terminate()
        server.wait(timeout=10)
        subprocess.run(["rm", "-rf", data])


if __name__ == "__main__":
    main()
