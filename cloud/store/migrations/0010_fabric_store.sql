-- The fabric store: lots of cloth as received, one record per physical roll with its own EAN-13,
-- and the movements of every roll. Fabric belongs to the company, not to a buyer.
--
-- Quantities are kept in millionths of the roll's unit (metres or yards), as whole numbers, so
-- usage and corrections add up exactly. A roll's remaining quantity always equals the last
-- movement's qty_after.

CREATE TABLE fabric_lots (
  id             TEXT PRIMARY KEY,
  fabric_code    TEXT NOT NULL UNIQUE,            -- FAB-2026-0001
  fabric_name    TEXT NOT NULL,
  origin_country TEXT NOT NULL,
  colour         TEXT,
  composition    TEXT,
  gsm            REAL,
  width_value    REAL,
  width_unit     TEXT NOT NULL CHECK (width_unit IN ('in', 'cm')),
  supplier       TEXT,
  mill           TEXT,
  batch_lot      TEXT,
  unit           TEXT NOT NULL CHECK (unit IN ('m', 'yd')),
  notes          TEXT,
  created_by     TEXT REFERENCES users(id),
  created_at     TEXT NOT NULL
);

CREATE TABLE fabric_rolls (
  id               TEXT PRIMARY KEY,
  lot_id           TEXT NOT NULL REFERENCES fabric_lots(id),
  roll_no          INTEGER NOT NULL,
  serial           INTEGER NOT NULL UNIQUE,       -- digits 3-12 of the barcode, never reused
  barcode          TEXT NOT NULL UNIQUE,
  initial_micro    INTEGER NOT NULL CHECK (initial_micro > 0),
  remaining_micro  INTEGER NOT NULL CHECK (remaining_micro >= 0),
  used_micro       INTEGER NOT NULL DEFAULT 0 CHECK (used_micro >= 0),
  status           TEXT NOT NULL CHECK (status IN ('in_stock', 'part_used', 'used_up', 'reserved', 'quarantine')),
  assigned_style   TEXT,
  location_id      TEXT NOT NULL REFERENCES locations(id),
  rack             TEXT,
  bin              TEXT,
  created_at       TEXT NOT NULL,
  updated_at       TEXT NOT NULL,
  UNIQUE (lot_id, roll_no)
);
CREATE INDEX fabric_rolls_by_status ON fabric_rolls(status);

CREATE TABLE fabric_movements (
  id              TEXT PRIMARY KEY,
  seq             INTEGER NOT NULL UNIQUE,        -- the order movements were written in
  roll_id         TEXT NOT NULL REFERENCES fabric_rolls(id),
  movement_type   TEXT NOT NULL,
  qty_before      INTEGER NOT NULL,               -- remaining, in millionths
  qty_after       INTEGER NOT NULL CHECK (qty_after >= 0),
  status_before   TEXT,
  status_after    TEXT NOT NULL,
  reference       TEXT,
  reason          TEXT,
  user_id         TEXT REFERENCES users(id),
  created_at      TEXT NOT NULL
);
CREATE INDEX fabric_movements_by_roll ON fabric_movements(roll_id, seq);
