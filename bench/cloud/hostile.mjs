// What strangers and stalled clients cost one quenor-cloud process, measured from outside:
//   - a 25 MB file handed over by a signed-in caller: the peak resident set above where it was
//     (VmHWM: run this against a freshly started process, and sign in through another instance
//     of the same deployment, so that the process's peak is the upload's and not a password hash's);
//   - a normal database call (the portal context) alone, while 12 clients download that file
//     again and again at full speed (curl), and while 12 clients hold downloads of it open and
//     read nothing;
//   - 40 connections to the file hand-off declaring 25 MB, sending all but the last byte and
//     waiting: without a key (refused from the head), and signed in (one budget for all bodies,
//     cut when they stall). Resident set: the most it rose while they ran, and how they ended.
// Prints one JSON line. Usage: node hostile.mjs BASE_URL API_KEY DEMO_PASSWORD PID [SIGN_IN_BASE_URL]
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";

const [base, key, password, pidText, signInBase = base] = process.argv.slice(2);
const pid = Number(pidText);
const { hostname, port } = new URL(base);
const MB = 1024 * 1024;
const FILE = 25 * MB;
const BRIDGE = "/functions/v1/quenor-vantle-download-bridge-v367";

const statusKb = (field) => {
  const line = fs.readFileSync(`/proc/${pid}/status`, "latin1").split("\n").find((l) => l.startsWith(field + ":"));
  return Number(line.split(/\s+/)[1]);
};
const rssMb = () => statusKb("VmRSS") / 1024;
const peakMb = () => statusKb("VmHWM") / 1024;
const round = (x) => Math.round(x * 10) / 10;

async function signIn(email) {
  const r = await fetch(signInBase + "/auth/v1/token?grant_type=password", {
    method: "POST", headers: { apikey: key, "Content-Type": "application/json" }, body: JSON.stringify({ email, password }),
  });
  return (await r.json()).access_token;
}

async function normalCall(token) {
  const start = performance.now();
  const r = await fetch(base + "/rest/v1/rpc/quenor_inventory_portal_context_v426", {
    method: "POST", headers: { apikey: key, Authorization: "Bearer " + token, "Content-Type": "application/json" }, body: "{}",
  });
  await r.arrayBuffer();
  if (r.status !== 200) throw new Error("portal context answered " + r.status);
  return performance.now() - start;
}

async function callTimes(token, n) {
  const times = [];
  for (let i = 0; i < n; i++) times.push(await normalCall(token));
  times.sort((a, b) => a - b);
  return { p50_ms: round(times[Math.floor(n / 2)]), max_ms: round(times[n - 1]) };
}

// Opens a raw connection; resolves with it once connected.
const connect = () => new Promise((resolve, reject) => {
  const s = net.connect({ host: hostname, port: Number(port) }, () => resolve(s));
  s.on("error", reject);
});

// `count` clients downloading `url` one download after another until stop() is called; resolves
// once each has started its first.
function downloadLoops(url, count) {
  let running = true;
  const children = new Set();
  const loop = () => {
    if (!running) return;
    const c = spawn("curl", ["-s", "-o", "/dev/null", url], { stdio: "ignore" });
    children.add(c);
    c.on("exit", () => { children.delete(c); loop(); });
  };
  for (let i = 0; i < count; i++) loop();
  return {
    stop: () => { running = false; for (const c of children) c.kill(); },
  };
}

// 12 downloads that read nothing past their first bytes.
async function heldDownloads(path, count) {
  const sockets = await Promise.all(Array.from({ length: count }, connect));
  await Promise.all(sockets.map((s) => new Promise((resolve) => {
    s.once("readable", () => { s.pause(); resolve(); });
    s.write(`GET ${path} HTTP/1.1\r\nHost: bench\r\n\r\n`);
  })));
  return sockets;
}

// `count` connections send `head` and all but the last byte of `declared`, stop once answered,
// and wait. Resolves when each has sent all it will or was answered; `ended` resolves once each
// was answered or closed.
function stall(head, declared, count) {
  const piece = Buffer.alloc(64 * 1024, "s");
  const lines = [];
  const settle = [];
  const end = [];
  for (let i = 0; i < count; i++) {
    const line = { status: 0, sent: 0 };
    lines.push(line);
    let settled, ended;
    settle.push(new Promise((r) => (settled = r)));
    end.push(new Promise((r) => (ended = r)));
    const s = net.connect({ host: hostname, port: Number(port) });
    line.socket = s;
    let answer = "";
    s.on("data", (d) => {
      answer += d.toString("latin1");
      const m = /^HTTP\/1\.1 (\d{3})/.exec(answer);
      if (m && !line.status) { line.status = Number(m[1]); settled(); ended(); }
    });
    s.on("close", () => { settled(); ended(); });
    s.on("error", () => {});
    const pump = () => {
      while (!line.status && line.sent < declared - 1) {
        const n = Math.min(piece.length, declared - 1 - line.sent);
        line.sent += n;
        if (!s.write(piece.subarray(0, n))) return s.once("drain", pump);
      }
      settled();
    };
    s.on("connect", () => { s.write(head); pump(); });
  }
  return { lines, settled: Promise.all(settle), ended: Promise.all(end) };
}

// Runs an attack while sampling the resident set; answers the most it rose (MB) and the endings.
async function attack(head) {
  const before = rssMb();
  let most = before;
  const sampler = setInterval(() => { most = Math.max(most, rssMb()); }, 50);
  const a = stall(head, FILE, 40);
  await a.settled;
  most = Math.max(most, rssMb());
  await Promise.race([a.ended, new Promise((r) => setTimeout(r, 90000))]);
  clearInterval(sampler);
  const endings = {};
  for (const l of a.lines) endings[l.status || "open"] = (endings[l.status || "open"] || 0) + 1;
  for (const l of a.lines) l.socket.destroy();
  return { rss_rise_mb: round(most - before), endings };
}

const owner = await signIn("owner@quenor.example");
const inventory = await signIn("inventory@quenor.example");

// The upload first, while the process's peak is still its own.
const beforeUpload = rssMb();
const upload = await fetch(base + BRIDGE, {
  method: "POST",
  headers: { apikey: key, Authorization: "Bearer " + owner, "Content-Type": "application/octet-stream", "x-file-name": "bench.bin" },
  body: Buffer.alloc(FILE, "u"),
});
if (upload.status !== 200) throw new Error("the hand-off answered " + upload.status);
const link = (await upload.json()).url;
const uploadPeakMb = round(peakMb() - beforeUpload);

const alone = await callTimes(inventory, 20);
const loops = downloadLoops(link, 12);
const downloading = await callTimes(inventory, 20);
loops.stop();
const readers = await heldDownloads(new URL(link).pathname + new URL(link).search, 12);
const held = await callTimes(inventory, 20);
for (const s of readers) s.destroy();

const framing = `Content-Type: application/octet-stream\r\nx-file-name: a.bin\r\nContent-Length: ${FILE}\r\n\r\n`;
const keyless = await attack(`POST ${BRIDGE} HTTP/1.1\r\nHost: bench\r\n` + framing);
const signedIn = await attack(`POST ${BRIDGE} HTTP/1.1\r\nHost: bench\r\napikey: ${key}\r\nAuthorization: Bearer ${owner}\r\n` + framing);

console.log(JSON.stringify({
  upload_25mb_peak_rise_mb: uploadPeakMb,
  call_alone: alone,
  call_during_12_downloads: downloading,
  call_beside_12_held_downloads: held,
  keyless_stall: keyless,
  signed_in_stall: signedIn,
}));
process.exit(0);
