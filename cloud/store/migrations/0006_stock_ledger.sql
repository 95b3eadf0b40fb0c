-- Live stock: one stock item per buyer, SKU and location, and the ledger of every movement that
-- changed it (scans, corrections, deletions). Written in standard SQL for both engines.
--
-- The ledger rule: an item's current_qty always equals the sum of its movements'
-- quantity_change, and can never go below 0. The transaction that writes a movement checks that
-- it starts where the item's previous movement ended and that the item now holds what it ends
-- with, so the rule holds by induction without summing the whole history on every scan.

CREATE TABLE stock_items (
  id             TEXT PRIMARY KEY,
  client_id      TEXT NOT NULL REFERENCES buyers(id),
  barcode        TEXT NOT NULL REFERENCES skus(barcode),
  location_id    TEXT NOT NULL REFERENCES locations(id),
  current_qty    INTEGER NOT NULL DEFAULT 0 CHECK (current_qty >= 0),
  received       INTEGER NOT NULL DEFAULT 0 CHECK (received >= 0),
  retail_sold    INTEGER NOT NULL DEFAULT 0 CHECK (retail_sold >= 0),
  online_sold    INTEGER NOT NULL DEFAULT 0 CHECK (online_sold >= 0),
  returned       INTEGER NOT NULL DEFAULT 0 CHECK (returned >= 0),
  deleted_at     TEXT,
  deleted_reason TEXT,
  created_at     TEXT NOT NULL,
  updated_at     TEXT NOT NULL,
  UNIQUE (client_id, barcode, location_id)
);
CREATE INDEX stock_items_by_client_location ON stock_items(client_id, location_id);

CREATE TABLE stock_movements (
  id               TEXT PRIMARY KEY,
  seq              INTEGER NOT NULL UNIQUE,       -- the order movements were written in
  event_id         TEXT UNIQUE,                   -- the scan event's id; NULL for corrections
  stock_item_id    TEXT NOT NULL REFERENCES stock_items(id),
  client_id        TEXT NOT NULL REFERENCES buyers(id),
  location_id      TEXT NOT NULL REFERENCES locations(id),
  barcode          TEXT NOT NULL,
  operation        TEXT NOT NULL,
  quantity_change  INTEGER NOT NULL,
  quantity_after   INTEGER NOT NULL CHECK (quantity_after >= 0),
  reference        TEXT NOT NULL DEFAULT '',
  reason           TEXT,
  shipment_id      TEXT REFERENCES shipments(id),
  scanner_session_id TEXT REFERENCES scanner_sessions(id),
  device_id        TEXT,
  user_id          TEXT REFERENCES users(id),
  unit_price_cents INTEGER,
  unit_cost_cents  INTEGER,
  scanned_at       TEXT NOT NULL
);
CREATE INDEX stock_movements_by_item ON stock_movements(stock_item_id, seq);
CREATE INDEX stock_movements_by_client ON stock_movements(client_id, seq);
