-- The owner's figures read sales and returns by time (all buyers, or one) and the buyer's
-- overview reads stock and incoming pieces by SKU: indexes for those reads. Prices and costs are
-- already copied onto each sale and return movement (unit_price_cents, unit_cost_cents), so a
-- later change of the registry never rewrites what was sold.

CREATE INDEX stock_movements_by_time ON stock_movements(scanned_at);
CREATE INDEX stock_movements_by_client_time ON stock_movements(client_id, scanned_at);
CREATE INDEX stock_items_by_barcode ON stock_items(barcode);

-- A SKU's own price and cost are overrides of its style's. Until now every new SKU was given a
-- copy of its style's price and cost, so a new price list never reached SKUs made before it; no
-- function sets an override, so every value held there is such a copy.
UPDATE skus SET unit_price_cents = NULL, unit_cost_cents = NULL;
