// Holds many idle keep-alive connections open: each sends one GET, reads its answer, then stays
// silent. Prints {"answered":N,"failed":M} once all have settled, then holds until killed.
// Usage: node idle.mjs HOST PORT COUNT PATH
import net from "node:net";

const [host, port, countText, path] = process.argv.slice(2);
const count = Number(countText);
const sockets = [];
let answered = 0;
let failed = 0;

function open() {
  return new Promise((resolve) => {
    let done = false;
    let head = "";
    const settle = (ok) => {
      if (done) return;
      done = true;
      ok ? answered++ : failed++;
      resolve();
    };
    const s = net.connect({ host, port: Number(port) });
    s.setNoDelay(true);
    s.on("connect", () => s.write(`GET ${path} HTTP/1.1\r\nHost: bench\r\n\r\n`));
    s.on("data", (d) => {
      head += d.toString("latin1");
      if (head.includes("\r\n\r\n")) settle(head.startsWith("HTTP/1.1 200"));
    });
    s.on("error", () => settle(false));
    s.on("close", () => settle(false));
    setTimeout(() => settle(false), 15000).unref();
    sockets.push(s);
  });
}

for (let started = 0; started < count; started += 500) {
  const batch = [];
  for (let i = started; i < Math.min(count, started + 500); i++) batch.push(open());
  await Promise.all(batch);
}
console.log(JSON.stringify({ answered, failed }));
setInterval(() => {}, 1 << 30);
