-- Draft revisions: a shipment (production or sample) holds a revision number that every change
-- to it or its lines increases, and each line the revision of its own last change. A device that
-- has drawn revision N then reads only the lines whose revision is above N.

ALTER TABLE shipments ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE shipment_lines ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sample_shipments ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sample_shipment_lines ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;

CREATE INDEX shipment_lines_by_revision ON shipment_lines(shipment_id, revision);
CREATE INDEX sample_shipment_lines_by_revision ON sample_shipment_lines(sample_shipment_id, revision);
