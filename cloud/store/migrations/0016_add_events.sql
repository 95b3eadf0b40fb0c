-- Adds sent with an event id (a production scan, a manual add, a sample add or a sample scan):
-- the first answer of each, kept with the buyer and the account that sent it. A device whose
-- answer was lost sends the same event again; it is answered from here and nothing is added
-- twice, whichever instance it reaches. Event ids are the devices' own (UUIDs), unique across
-- buyers, as the scan events of the stock ledger are.

CREATE TABLE add_events (
  event_id    TEXT PRIMARY KEY,
  client_id   TEXT NOT NULL REFERENCES buyers(id),
  user_id     TEXT NOT NULL REFERENCES users(id),
  function    TEXT NOT NULL,   -- the database function that made the add
  answer      TEXT NOT NULL,   -- its first answer, as JSON text
  recorded_at TEXT NOT NULL
);
