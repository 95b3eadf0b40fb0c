-- A return is valued at the price and cost of the sale it reverses, so a sale and its return net
-- to nothing whatever the price list did in between. The return names that sale; a sale is
-- reversed by one return at most (NULLs, the returns of earlier times and every other movement,
-- do not collide).
ALTER TABLE stock_movements ADD COLUMN matched_sale_id TEXT;
CREATE UNIQUE INDEX stock_movements_by_matched_sale ON stock_movements(matched_sale_id);
-- A return looks for the latest sale of its SKU by the buyer that no return has matched yet.
CREATE INDEX stock_movements_by_sku ON stock_movements(client_id, barcode, seq);

-- A copy of a database whose movements predate the serial base could leave a second base row
-- (the target's own, 0, beside the copied one). Keep the highest: every number given so far
-- lies below it.
DELETE FROM stock_movement_serial_base WHERE base < (SELECT max(base) FROM stock_movement_serial_base);
