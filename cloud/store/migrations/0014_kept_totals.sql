-- Totals kept where they are read, so that a page's figures cost the same however long the
-- history grows. Each is changed in the same transaction as the rows it sums (the domain code
-- that writes those rows keeps it), and is filled here from the rows already stored.
--
--   - a shipment's totals on its own row: pieces expected and received, missing and over (line
--     by line, as the manifest table shows them), and lines still on it (something expected or
--     received);
--   - the pieces on hand per buyer and location (the sum of every movement there), and their
--     value at today's unit cost;
--   - sales and returns per buyer, location and UTC day, and per quarter hour (a page's local
--     day starts on a quarter hour in every time zone): units, revenue and cost, from the price
--     and cost stored on each movement, so a later price list rewrites nothing;
--   - the fabric rolls per status, assignment and unit, with what remains on them;
--   - which production SKUs a buyer's overview lists ("approved": on a confirmed shipment or
--     with a stock item), and how many each buyer has.

ALTER TABLE shipments ADD COLUMN total_expected INTEGER NOT NULL DEFAULT 0;
ALTER TABLE shipments ADD COLUMN total_received INTEGER NOT NULL DEFAULT 0;
ALTER TABLE shipments ADD COLUMN total_missing INTEGER NOT NULL DEFAULT 0;
ALTER TABLE shipments ADD COLUMN total_over INTEGER NOT NULL DEFAULT 0;
ALTER TABLE shipments ADD COLUMN total_lines INTEGER NOT NULL DEFAULT 0;

UPDATE shipments SET
  total_expected = (SELECT coalesce(sum(l.expected), 0) FROM shipment_lines l WHERE l.shipment_id = shipments.id),
  total_received = (SELECT coalesce(sum(l.received), 0) FROM shipment_lines l WHERE l.shipment_id = shipments.id),
  total_missing = (SELECT coalesce(sum(CASE WHEN l.expected > l.received THEN l.expected - l.received ELSE 0 END), 0)
                   FROM shipment_lines l WHERE l.shipment_id = shipments.id),
  total_over = (SELECT coalesce(sum(CASE WHEN l.received > l.expected THEN l.received - l.expected ELSE 0 END), 0)
                FROM shipment_lines l WHERE l.shipment_id = shipments.id),
  total_lines = (SELECT count(*) FROM shipment_lines l
                 WHERE l.shipment_id = shipments.id AND (l.expected > 0 OR l.received > 0));

-- cost_value_cents: the pieces on hand at their unit cost today (a new price list changes it).
CREATE TABLE stock_levels (
  client_id        TEXT NOT NULL REFERENCES buyers(id),
  location_id      TEXT NOT NULL REFERENCES locations(id),
  on_hand          INTEGER NOT NULL DEFAULT 0,
  cost_value_cents INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (client_id, location_id)
);
INSERT INTO stock_levels(client_id, location_id, on_hand, cost_value_cents)
  SELECT i.client_id, i.location_id, sum(i.current_qty),
         sum(i.current_qty * coalesce(k.unit_cost_cents, st.unit_cost_cents, 0))
  FROM stock_items i JOIN skus k ON k.barcode = i.barcode JOIN styles st ON st.id = k.style_id
  WHERE i.deleted_at IS NULL
  GROUP BY i.client_id, i.location_id;

-- `day` is the UTC date (YYYY-MM-DD); `quarter` the UTC start of a quarter hour (YYYY-MM-DDTHH:MM).
CREATE TABLE sales_days (
  client_id     TEXT NOT NULL REFERENCES buyers(id),
  day           TEXT NOT NULL,
  location_id   TEXT NOT NULL REFERENCES locations(id),
  units         INTEGER NOT NULL DEFAULT 0,
  revenue_cents INTEGER NOT NULL DEFAULT 0,
  cost_cents    INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (client_id, day, location_id)
);
CREATE INDEX sales_days_by_day ON sales_days(day);

CREATE TABLE sales_quarters (
  client_id     TEXT NOT NULL REFERENCES buyers(id),
  quarter       TEXT NOT NULL,
  location_id   TEXT NOT NULL REFERENCES locations(id),
  units         INTEGER NOT NULL DEFAULT 0,
  revenue_cents INTEGER NOT NULL DEFAULT 0,
  cost_cents    INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (client_id, quarter, location_id)
);
CREATE INDEX sales_quarters_by_quarter ON sales_quarters(quarter);

INSERT INTO sales_days(client_id, day, location_id, units, revenue_cents, cost_cents)
  SELECT client_id, substr(scanned_at, 1, 10), location_id, sum(-quantity_change),
         sum(-quantity_change * coalesce(unit_price_cents, 0)), sum(-quantity_change * coalesce(unit_cost_cents, 0))
  FROM stock_movements
  WHERE operation IN ('retail_sale', 'online_sale', 'retail_return', 'online_return')
  GROUP BY client_id, substr(scanned_at, 1, 10), location_id;

INSERT INTO sales_quarters(client_id, quarter, location_id, units, revenue_cents, cost_cents)
  SELECT q.client_id, q.quarter, q.location_id, sum(q.units), sum(q.revenue), sum(q.cost)
  FROM (SELECT client_id, location_id,
               substr(scanned_at, 1, 14) || CASE WHEN substr(scanned_at, 15, 2) < '15' THEN '00'
                                                 WHEN substr(scanned_at, 15, 2) < '30' THEN '15'
                                                 WHEN substr(scanned_at, 15, 2) < '45' THEN '30'
                                                 ELSE '45' END AS quarter,
               -quantity_change AS units, -quantity_change * coalesce(unit_price_cents, 0) AS revenue,
               -quantity_change * coalesce(unit_cost_cents, 0) AS cost
        FROM stock_movements
        WHERE operation IN ('retail_sale', 'online_sale', 'retail_return', 'online_return')) q
  GROUP BY q.client_id, q.quarter, q.location_id;

CREATE TABLE fabric_counts (
  status          TEXT NOT NULL,
  assigned        INTEGER NOT NULL CHECK (assigned IN (0, 1)),
  unit            TEXT NOT NULL,
  rolls           INTEGER NOT NULL DEFAULT 0,
  remaining_micro INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (status, assigned, unit)
);
INSERT INTO fabric_counts(status, assigned, unit, rolls, remaining_micro)
  SELECT c.status, c.assigned, c.unit, count(*), sum(c.remaining_micro)
  FROM (SELECT r.status AS status, CASE WHEN r.assigned_style IS NULL THEN 0 ELSE 1 END AS assigned, t.unit AS unit,
               r.remaining_micro AS remaining_micro
        FROM fabric_rolls r JOIN fabric_lots t ON t.id = r.lot_id) c
  GROUP BY c.status, c.assigned, c.unit;

ALTER TABLE skus ADD COLUMN approved INTEGER NOT NULL DEFAULT 0;
UPDATE skus SET approved = 1
  WHERE kind = 'production'
    AND (EXISTS (SELECT 1 FROM stock_items i WHERE i.barcode = skus.barcode AND i.deleted_at IS NULL)
         OR EXISTS (SELECT 1 FROM shipment_lines l JOIN shipments s ON s.id = l.shipment_id
                    WHERE l.barcode = skus.barcode AND s.status <> 'building'));

CREATE TABLE buyer_sku_counts (
  client_id     TEXT PRIMARY KEY REFERENCES buyers(id),
  approved_skus INTEGER NOT NULL DEFAULT 0
);
INSERT INTO buyer_sku_counts(client_id, approved_skus)
  SELECT client_id, count(*) FROM skus WHERE kind = 'production' AND approved = 1 GROUP BY client_id;
