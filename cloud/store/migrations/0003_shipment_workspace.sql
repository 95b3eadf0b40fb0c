-- Shipment workspace, on top of the catalogue tables:
--   - each manifest line keeps its own colour text and the colour mapping it was made under, so a
--     rename reaches it and a deleted (retired) slot leaves its history as it was;
--   - the audit of colour saves, renames and deletions;
--   - sample shipments and their lines (lists and details; one open sample draft per buyer and origin);
--   - notifications (incoming shipment on dispatch, manifest corrections after confirmation).

ALTER TABLE shipment_lines ADD COLUMN colour TEXT NOT NULL DEFAULT '';
ALTER TABLE shipment_lines ADD COLUMN colour_slot_id TEXT REFERENCES colour_slots(id);
CREATE INDEX shipment_lines_by_barcode ON shipment_lines(barcode);
CREATE INDEX shipment_lines_by_colour_slot ON shipment_lines(colour_slot_id);
CREATE INDEX skus_by_colour_slot ON skus(colour_slot_id);
CREATE INDEX manifest_corrections_by_shipment ON manifest_corrections(shipment_id);

CREATE TABLE colour_changes (
  id             INTEGER PRIMARY KEY,
  colour_slot_id TEXT NOT NULL REFERENCES colour_slots(id),
  old_colour     TEXT NOT NULL,                  -- '' for a new mapping
  new_colour     TEXT,                           -- NULL when the slot was deleted
  via            TEXT NOT NULL CHECK (via IN ('save', 'rename', 'rename_command', 'delete')),
  user_id        TEXT REFERENCES users(id),
  created_at     TEXT NOT NULL
);
CREATE INDEX colour_changes_by_slot ON colour_changes(colour_slot_id);

CREATE TABLE sample_shipments (
  id                TEXT PRIMARY KEY,
  client_id         TEXT NOT NULL REFERENCES buyers(id),
  origin_country    TEXT NOT NULL CHECK (origin_country IN ('Sri Lanka', 'Bangladesh')),
  status            TEXT NOT NULL CHECK (status IN ('building', 'dispatched')),
  reference         TEXT UNIQUE,                 -- "SMP-" + origin code + year + sequence, at confirmation
  client_request_id TEXT,
  created_by        TEXT REFERENCES users(id),
  created_at        TEXT NOT NULL,
  confirmed_at      TEXT,
  dispatched_at     TEXT,
  confirmed_by      TEXT REFERENCES users(id),
  CHECK ((status = 'building') = (reference IS NULL))
);
CREATE UNIQUE INDEX sample_shipments_one_open_draft ON sample_shipments(client_id, origin_country)
  WHERE status = 'building';
CREATE INDEX sample_shipments_by_client ON sample_shipments(client_id, status);

CREATE TABLE sample_shipment_lines (
  id                 INTEGER PRIMARY KEY,
  sample_shipment_id TEXT NOT NULL REFERENCES sample_shipments(id),
  sample_sku         TEXT NOT NULL,              -- the line key inside its shipment
  barcode            TEXT REFERENCES skus(barcode),
  style_code         TEXT NOT NULL,
  style_key          TEXT NOT NULL,
  colour             TEXT NOT NULL DEFAULT '',
  colour_slot        INTEGER CHECK (colour_slot BETWEEN 1 AND 96),
  colour_slot_id     TEXT REFERENCES colour_slots(id),
  sample_stage       TEXT NOT NULL CHECK (sample_stage IN ('development', 'fit', 'pre_production')),
  size               TEXT NOT NULL,
  quantity           INTEGER NOT NULL DEFAULT 0 CHECK (quantity >= 0),
  created_at         TEXT NOT NULL,
  updated_at         TEXT NOT NULL,
  UNIQUE (sample_shipment_id, sample_sku)
);
CREATE INDEX sample_shipment_lines_by_colour_slot ON sample_shipment_lines(colour_slot_id);

CREATE TABLE notifications (
  id                 TEXT PRIMARY KEY,
  client_id          TEXT REFERENCES buyers(id),
  audience           TEXT NOT NULL CHECK (audience IN ('inventory', 'owner', 'buyer')),
  kind               TEXT NOT NULL,
  title              TEXT NOT NULL,
  message            TEXT NOT NULL,
  shipment_id        TEXT REFERENCES shipments(id),
  sample_shipment_id TEXT REFERENCES sample_shipments(id),
  created_at         TEXT NOT NULL
);
CREATE INDEX notifications_by_client ON notifications(client_id, audience, created_at);

-- Per-user read marks (unread counts are per user).
CREATE TABLE notification_reads (
  notification_id TEXT NOT NULL REFERENCES notifications(id),
  user_id         TEXT NOT NULL REFERENCES users(id),
  read_at         TEXT NOT NULL,
  PRIMARY KEY (notification_id, user_id)
);
