-- wrk script: every connection is one scanning device sending single-event batches, each event
-- with its own event id, receiving one garment of the shipment. Counts answers other than 200.
local token, key, barcode = os.getenv("BENCH_TOKEN"), os.getenv("BENCH_KEY"), os.getenv("BENCH_BARCODE")
local reference, sessions = os.getenv("BENCH_REFERENCE"), {}
for s in string.gmatch(os.getenv("BENCH_SESSIONS"), "[^,]+") do table.insert(sessions, s) end

local threads, next_id = {}, 1
function setup(thread)
  thread:set("thread_no", next_id)
  next_id = next_id + 1
  table.insert(threads, thread)
end
function init(args) refused = 0; sent = 0 end

function request()
  sent = sent + 1
  local event_id = string.format("%08x-0000-4000-8000-%012x", thread_no, sent)
  local session = sessions[(sent % #sessions) + 1]
  local body = '{"p_session_id":"' .. session .. '","p_device_id":"mobile-bench","p_events":[{"event_id":"' ..
    event_id .. '","barcode":"' .. barcode .. '","delta":1,"physical_scans":1,"operation":"receive_shipment",' ..
    '"reference":"' .. reference .. '","location_id":null}]}'
  return wrk.format("POST", nil, {
    ["apikey"] = key, ["Authorization"] = "Bearer " .. token,
    ["Content-Type"] = "application/json", ["Accept"] = "application/json"}, body)
end

function response(status, headers, body) if status ~= 200 then refused = refused + 1 end end
function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("refused") end
  io.write(string.format("BENCH requests=%d refused=%d seconds=%.3f p50_ms=%.2f p99_ms=%.2f\n",
    summary.requests, total, summary.duration / 1e6,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
