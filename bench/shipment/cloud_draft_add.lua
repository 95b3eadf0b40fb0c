-- wrk script: every connection is one scanning device adding one garment per request to the
-- shared draft (no draft id, as a first scan sends it). Counts answers other than 200.
local token, key, barcode = os.getenv("BENCH_TOKEN"), os.getenv("BENCH_KEY"), os.getenv("BENCH_BARCODE")
wrk.method = "POST"
wrk.headers["apikey"] = key
wrk.headers["Authorization"] = "Bearer " .. token
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json"
wrk.body = '{"p_shipment_id":null,"p_origin_country":"Sri Lanka","p_barcode":"' .. barcode .. '","p_qty":1}'

local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) refused = 0 end
function response(status, headers, body) if status ~= 200 then refused = refused + 1 end end
function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("refused") end
  io.write(string.format("BENCH requests=%d refused=%d seconds=%.3f p50_ms=%.2f p99_ms=%.2f\n",
    summary.requests, total, summary.duration / 1e6,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
