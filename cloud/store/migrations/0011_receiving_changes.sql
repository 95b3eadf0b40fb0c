-- A receive scan's answer carries the lines of its shipment that changed lately (on any device),
-- read by the time of their last change; this index keeps that read to those lines, however long
-- the manifest.

CREATE INDEX shipment_lines_by_change ON shipment_lines(shipment_id, updated_at);
