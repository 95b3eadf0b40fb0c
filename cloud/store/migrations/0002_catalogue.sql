-- Business catalogue and production shipments (first draft; the shipment workspace builds on it):
-- the style registry per buyer and origin, colour slots, SKUs with their EAN-13, shipments
-- (drafts and confirmed manifests) and their lines.

CREATE TABLE styles (
  id              TEXT PRIMARY KEY,
  client_id       TEXT NOT NULL REFERENCES buyers(id),
  origin_country  TEXT NOT NULL CHECK (origin_country IN ('Sri Lanka', 'Bangladesh')),
  style_code      TEXT NOT NULL,                  -- as registered (display spelling)
  style_key       TEXT NOT NULL,                  -- normalised: upper case, A-Z and 0-9 only
  style_name      TEXT NOT NULL DEFAULT '',
  department      TEXT NOT NULL DEFAULT '',
  year            INTEGER,
  po_number       TEXT NOT NULL DEFAULT '',
  unit_price_cents INTEGER CHECK (unit_price_cents >= 0),
  unit_cost_cents  INTEGER CHECK (unit_cost_cents >= 0),
  ean_serial      INTEGER NOT NULL UNIQUE CHECK (ean_serial BETWEEN 1 AND 9999999),
  source          TEXT NOT NULL CHECK (source IN ('import', 'sample_register')),
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL,
  UNIQUE (client_id, origin_country, style_key),
  CHECK (style_key <> '')
);
CREATE INDEX styles_by_client_origin ON styles(client_id, origin_country, style_key);

-- A colour slot mapping: slot NN of a style holds a colour. Retired mappings keep history.
CREATE TABLE colour_slots (
  id          TEXT PRIMARY KEY,
  style_id    TEXT NOT NULL REFERENCES styles(id),
  slot        INTEGER NOT NULL CHECK (slot BETWEEN 1 AND 96),
  colour      TEXT NOT NULL CHECK (colour <> ''),
  colour_key  TEXT NOT NULL,
  active      INTEGER NOT NULL DEFAULT 1,
  created_at  TEXT NOT NULL,
  retired_at  TEXT
);
CREATE UNIQUE INDEX colour_slots_active_slot ON colour_slots(style_id, slot) WHERE active = 1;
CREATE UNIQUE INDEX colour_slots_active_key ON colour_slots(style_id, colour_key) WHERE active = 1;

CREATE TABLE skus (
  barcode         TEXT PRIMARY KEY CHECK (length(barcode) = 13),
  client_id       TEXT NOT NULL REFERENCES buyers(id),
  style_id        TEXT NOT NULL REFERENCES styles(id),
  colour_slot_id  TEXT REFERENCES colour_slots(id),
  slot            INTEGER NOT NULL CHECK (slot BETWEEN 1 AND 96),
  colour          TEXT NOT NULL DEFAULT '',
  size            TEXT NOT NULL CHECK (size IN
                    ('XXS', 'XS', 'S', 'M', 'L', 'XL', 'XXL', 'XXXL', 'XXXXL', 'XXXXXL')),
  kind            TEXT NOT NULL CHECK (kind IN ('production', 'sample')),
  sample_stage    TEXT CHECK (sample_stage IN ('development', 'fit', 'pre_production')),
  active          INTEGER NOT NULL DEFAULT 1,
  unit_price_cents INTEGER,
  unit_cost_cents  INTEGER,
  created_at      TEXT NOT NULL,
  CHECK ((kind = 'sample') = (sample_stage IS NOT NULL))
);
CREATE INDEX skus_by_style ON skus(style_id, slot);
CREATE INDEX skus_by_client ON skus(client_id);

CREATE TABLE shipments (
  id                   TEXT PRIMARY KEY,
  client_id            TEXT NOT NULL REFERENCES buyers(id),
  origin_country       TEXT NOT NULL CHECK (origin_country IN ('Sri Lanka', 'Bangladesh')),
  status               TEXT NOT NULL CHECK (status IN ('building', 'dispatched', 'receiving', 'closed')),
  reference            TEXT UNIQUE,               -- given at dispatch; never reused
  from_location_id     TEXT REFERENCES locations(id),
  created_by           TEXT REFERENCES users(id),
  created_at           TEXT NOT NULL,
  confirmed_at         TEXT,
  dispatched_at        TEXT,
  receiving_started_at TEXT,
  closed_at            TEXT,
  confirmed_by         TEXT REFERENCES users(id),
  closed_by            TEXT REFERENCES users(id),
  CHECK ((status = 'building') = (reference IS NULL))
);
-- At most one open draft per buyer and origin.
CREATE UNIQUE INDEX shipments_one_open_draft ON shipments(client_id, origin_country) WHERE status = 'building';
CREATE INDEX shipments_by_client ON shipments(client_id, status);

CREATE TABLE shipment_lines (
  id          INTEGER PRIMARY KEY,
  shipment_id TEXT NOT NULL REFERENCES shipments(id),
  barcode     TEXT NOT NULL REFERENCES skus(barcode),
  expected    INTEGER NOT NULL DEFAULT 0 CHECK (expected >= 0),
  received    INTEGER NOT NULL DEFAULT 0 CHECK (received >= 0),
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  UNIQUE (shipment_id, barcode)
);

-- Audited manifest corrections (quantity set on drafts, removals after confirmation).
CREATE TABLE manifest_corrections (
  id              INTEGER PRIMARY KEY,
  shipment_id     TEXT NOT NULL REFERENCES shipments(id),
  barcode         TEXT NOT NULL,
  kind            TEXT NOT NULL,
  expected_before INTEGER NOT NULL,
  expected_after  INTEGER NOT NULL,
  received_at_time INTEGER NOT NULL,
  sent_origin     TEXT,
  sent_style      TEXT,
  sent_slot       INTEGER,
  user_id         TEXT REFERENCES users(id),
  created_at      TEXT NOT NULL
);
