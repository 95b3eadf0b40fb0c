#!/usr/bin/env python3
"""Garment labels of quenor-cloud for a 2,000-line manifest (8,000 labels): run by hand after
scripts/build; prints figures, never fails on them.

A confirmed shipment of 50 styles x 4 colours x 10 sizes (2,000 manifest lines of one garment, so
Print Qty 4 each: 8,000 labels) is built through the database functions, then
quenor-vantle-labels-v431 is called RUNS times in each layout: the A4 sheet of 3 x 8 labels and
single 50 x 30 mm labels. Printed per layout: the PDF's size (also per label and as a share of the
download hand-off's 25 MB limit), its pages, the time the service spent (its request log), the
time seen by the caller over loopback (median and slowest), the CPU time the service used (which
depends little on the machine's other load), and the ratio of the two layouts.
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.path.join(TOP, "build", "cloud", "quenor-cloud")
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
PASSWORD = "bench-password-1"
FUNCTION = "quenor-vantle-labels-v431"
HANDOFF_LIMIT = 26214400
STYLES, COLOURS = 50, ["Black", "Navy Heather Melange", "Sand", "Off White"]
SIZES = ["XXS", "XS", "S", "M", "L", "XL", "XXL", "XXXL", "XXXXL", "XXXXXL"]


def cli(data, *args, stdin=None):
    return subprocess.run([BIN, *args, "--data", data], input=stdin, text=True, check=True,
                          capture_output=True).stdout


def post(url, key, body, token=None, raw=False):
    headers = {"apikey": key, "Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request(url, json.dumps(body).encode(), headers)
    with urllib.request.urlopen(req, timeout=600) as res:
        data = res.read()
        return data if raw else json.loads(data or b"{}")


def cpu_seconds(pid):
    """User and system CPU a process has used (Linux /proc), or None elsewhere: unlike the
    elapsed times it hardly depends on what else the machine runs."""
    try:
        fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def pdf_pages(pdf):
    """Pages of a PDF as pdfinfo reads them (poppler-utils), or None without it."""
    try:
        out = subprocess.run(["pdfinfo", "-"], input=pdf, capture_output=True, check=True).stdout.decode()
    except (OSError, subprocess.CalledProcessError):
        return None
    m = re.search(r"Pages:\s+(\d+)", out)
    return int(m.group(1)) if m else None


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
                        "p_colour": colour, "p_colour_slot": slot, "p_size": size, "p_qty": 1})["shipment_id"]
        rpc("quenor_shipment_dispatch_v314", {"p_shipment_id": shipment})
        rows = rpc("quenor_shipment_detail_v314", {"p_shipment_id": shipment})["rows"]
        labels = sum(r["print_qty"] for r in rows)
        setup_s = time.monotonic() - started

        print("%s, %d manifest lines, %d labels, %d runs per layout (setup %.1f s)" % (
            FUNCTION, len(rows), labels, RUNS, setup_s))
        medians = {}
        for layout in ("a4", "50x30"):
            seen_ms, cpu_ms, size, pages = [], [], 0, None
            for _ in range(RUNS):
                t, cpu = time.monotonic(), cpu_seconds(server.pid)
                pdf = post(base + "/functions/v1/" + FUNCTION, key, {"shipment_id": shipment, "layout": layout},
                           token, raw=True)
                seen_ms.append((time.monotonic() - t) * 1000)
                if cpu is not None:
                    cpu_ms.append((cpu_seconds(server.pid) - cpu) * 1000)
                size = len(pdf)
            pages = pdf_pages(pdf)
            log.flush()
            served_ms = [json.loads(l)["ms"] for l in open(log_path) if '"fn":"%s"' % FUNCTION in l][-RUNS:]
            medians[layout] = (statistics.median(seen_ms), size)
            print("  layout %s" % layout)
            print("    PDF size             %d bytes (%.2f MB, %.0f bytes a label, %.0f %% of the hand-off limit)" % (
                size, size / 1048576, size / labels, 100.0 * size / HANDOFF_LIMIT))
            print("    pages                %s" % (pages if pages is not None else "? (pdfinfo not installed)"))
            print("    in the service       median %.0f ms, slowest %.0f ms (%.3f ms a label)" % (
                statistics.median(served_ms), max(served_ms), statistics.median(served_ms) / labels))
            print("    seen by the caller   median %.0f ms, slowest %.0f ms" % (
                statistics.median(seen_ms), max(seen_ms)))
            if cpu_ms:
                print("    CPU of the service   median %.0f ms (%.3f ms a label)" % (
                    statistics.median(cpu_ms), statistics.median(cpu_ms) / labels))
        print("  50x30 / a4              time %.2f, size %.2f" % (
            medians["50x30"][0] / medians["a4"][0], medians["50x30"][1] / medians["a4"][1]))
        print("  machine load            %.1f (1-minute average, %d cores)" % (os.getloadavg()[0], os.cpu_count()))
    finally:
        server.terminate()
        server.wait(timeout=10)
        log.close()
        subprocess.run(["rm", "-rf", data])


if __name__ == "__main__":
    main()
