-- Closing Canada receiving: the result is frozen when a shipment is closed.
--   - the closing totals on the shipment (pieces expected, received, missing and extra then);
--   - one row per manifest line whose received pieces differed from the expected ones then, so the
--     variance stays on record as it was at the close;
--   - the alerts a close raises (a possible size swap: one size short by exactly as many pieces as
--     another size of the same style and colour is over).

ALTER TABLE shipments ADD COLUMN closed_expected INTEGER;
ALTER TABLE shipments ADD COLUMN closed_received INTEGER;
ALTER TABLE shipments ADD COLUMN closed_missing INTEGER;
ALTER TABLE shipments ADD COLUMN closed_extra INTEGER;

CREATE TABLE shipment_variances (
  shipment_id TEXT NOT NULL REFERENCES shipments(id),
  barcode     TEXT NOT NULL REFERENCES skus(barcode),
  expected    INTEGER NOT NULL CHECK (expected >= 0),
  received    INTEGER NOT NULL CHECK (received >= 0),
  missing     INTEGER NOT NULL CHECK (missing >= 0),
  extra       INTEGER NOT NULL CHECK (extra >= 0),
  PRIMARY KEY (shipment_id, barcode)
);

CREATE TABLE receiving_alerts (
  id          TEXT PRIMARY KEY,
  client_id   TEXT NOT NULL REFERENCES buyers(id),
  shipment_id TEXT NOT NULL REFERENCES shipments(id),
  kind        TEXT NOT NULL CHECK (kind IN ('size_swap')),
  message     TEXT NOT NULL,
  created_at  TEXT NOT NULL
);
CREATE INDEX receiving_alerts_by_client ON receiving_alerts(client_id, created_at);

-- Stock movements are numbered without a shared row that every movement updates: on PostgreSQL
-- such a row made any two concurrent scans conflict (one refused and run again), which several
-- devices receiving one shipment hit at every scan. A movement's number is the base (the highest
-- number given before this table) plus a new row's own number here, which SQLite gives as the
-- next row id and PostgreSQL from an identity sequence that transactions never wait on.
CREATE TABLE stock_movement_serials (
  n INTEGER PRIMARY KEY
);
CREATE TABLE stock_movement_serial_base (
  base INTEGER NOT NULL
);
INSERT INTO stock_movement_serial_base(base) SELECT coalesce(max(seq), 0) FROM stock_movements;
