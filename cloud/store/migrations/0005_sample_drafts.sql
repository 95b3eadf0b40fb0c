-- Sample drafts, on top of the sample shipment tables:
--   - the audit of quantities set on sample draft lines (0 empties a line; the row stays);
--   - a confirmation sent again with the same request id answers the first confirmation.

CREATE TABLE sample_quantity_changes (
  id                 TEXT PRIMARY KEY,
  sample_shipment_id TEXT NOT NULL REFERENCES sample_shipments(id),
  sample_sku         TEXT NOT NULL,
  quantity_before    INTEGER NOT NULL,
  quantity_after     INTEGER NOT NULL CHECK (quantity_after >= 0),
  user_id            TEXT REFERENCES users(id),
  created_at         TEXT NOT NULL
);
CREATE INDEX sample_quantity_changes_by_shipment ON sample_quantity_changes(sample_shipment_id);

CREATE UNIQUE INDEX sample_shipments_one_confirmation_per_request
  ON sample_shipments(client_id, client_request_id) WHERE client_request_id IS NOT NULL;
