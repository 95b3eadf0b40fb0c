-- The company console: what the owner changes from the browser (and the command line) is kept in
-- one audit table, set-password links are stored hashed, and the records the audit list reads
-- from the other areas are found by time without reading every movement.

-- Account, buyer, location and style-registry changes: who (NULL: the command line), what, when.
CREATE TABLE admin_changes (
  id          INTEGER PRIMARY KEY,
  kind        TEXT NOT NULL CHECK (kind IN ('account', 'buyer', 'location', 'registry')),
  action      TEXT NOT NULL,                     -- account_added, role_changed, styles_imported, ...
  user_id     TEXT REFERENCES users(id),         -- who made the change
  client_id   TEXT REFERENCES buyers(id),        -- the buyer it concerns, if any
  subject     TEXT NOT NULL,                     -- the e-mail, buyer code or location name changed
  before_text TEXT NOT NULL DEFAULT '',
  after_text  TEXT NOT NULL DEFAULT '',
  created_at  TEXT NOT NULL
);
CREATE INDEX admin_changes_by_time ON admin_changes(created_at);

-- One-time set-password links: only the SHA-256 of the token is kept. A link works once, until
-- its expiry, for its own account; issuing a new link for an account revokes the older ones.
CREATE TABLE password_links (
  token_hash TEXT PRIMARY KEY,
  user_id    TEXT NOT NULL REFERENCES users(id),
  issued_by  TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL,                   -- epoch seconds
  used_at    TEXT,
  revoked_at TEXT
);
CREATE INDEX password_links_by_user ON password_links(user_id);

-- The audit list reads the newest corrections, colour renames and deletions, stock adjustments
-- and deletions, fabric quantity corrections and closes.
CREATE INDEX manifest_corrections_by_time ON manifest_corrections(created_at);
CREATE INDEX colour_changes_by_time ON colour_changes(created_at);
CREATE INDEX stock_movements_audited ON stock_movements(scanned_at)
  WHERE operation IN ('stock_adjustment', 'stock_delete');
CREATE INDEX fabric_movements_audited ON fabric_movements(created_at)
  WHERE movement_type = 'quantity_correction';
CREATE INDEX shipments_by_close ON shipments(closed_at) WHERE closed_at IS NOT NULL;

-- Whether a location is in use (so it can be retired but not deleted) is found by its id.
CREATE INDEX stock_items_location_in_use ON stock_items(location_id);
CREATE INDEX shipments_location_in_use ON shipments(from_location_id);
CREATE INDEX fabric_rolls_location_in_use ON fabric_rolls(location_id);
