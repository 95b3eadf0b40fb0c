-- Every list the pages read is walked in its own order through an index, filters included, and
-- stops at its page: none sorts or reads a whole table.
--
--   - shipments by their list order (dispatch, else confirmation, else creation time), for one
--     buyer or every buyer; those on their way; closed ones with a missing or extra piece;
--   - movements by buyer, location and number (activity) and by buyer, location and time (the
--     day's figures);
--   - stock items and approved SKUs in the stock pages' order (style, colour, size, barcode): the
--     style key and size rank are copied onto them (neither ever changes; a colour rename
--     changes the colour of the SKU and its items together);
--   - fabric rolls in the ledger's order (newest lot first, then roll number), all or by status:
--     the lot's time and code are copied onto each roll (a lot never changes them);
--   - search by prefix: each SKU's and fabric roll's searchable words (each word of a name to its
--     end, codes whole) in one table ordered bytewise (COLLATE BINARY), and a movement's
--     reference in lower case, so that a search reads the matching entries only.

CREATE INDEX shipments_listed_by_client
  ON shipments(client_id, (coalesce(dispatched_at, confirmed_at, created_at)) DESC, id DESC);
CREATE INDEX shipments_listed ON shipments((coalesce(dispatched_at, confirmed_at, created_at)) DESC, id DESC);
CREATE INDEX shipments_by_status ON shipments(status);
CREATE INDEX shipments_with_variance ON shipments(client_id)
  WHERE status = 'closed' AND (total_missing > 0 OR total_over > 0);

CREATE INDEX stock_movements_by_location ON stock_movements(client_id, location_id, seq);
CREATE INDEX stock_movements_by_location_time ON stock_movements(client_id, location_id, scanned_at);

ALTER TABLE stock_movements ADD COLUMN reference_key TEXT COLLATE BINARY NOT NULL DEFAULT '';
UPDATE stock_movements SET reference_key = lower(reference) WHERE reference <> '';
CREATE INDEX stock_movements_by_reference ON stock_movements(client_id, reference_key) WHERE reference_key <> '';
CREATE INDEX stock_movements_by_any_reference ON stock_movements(reference_key) WHERE reference_key <> '';

ALTER TABLE skus ADD COLUMN style_key TEXT NOT NULL DEFAULT '';
ALTER TABLE skus ADD COLUMN size_rank INTEGER NOT NULL DEFAULT 0;
UPDATE skus SET
  style_key = (SELECT st.style_key FROM styles st WHERE st.id = skus.style_id),
  size_rank = CASE size WHEN 'XXS' THEN 1 WHEN 'XS' THEN 2 WHEN 'S' THEN 3 WHEN 'M' THEN 4 WHEN 'L' THEN 5
                        WHEN 'XL' THEN 6 WHEN 'XXL' THEN 7 WHEN 'XXXL' THEN 8 WHEN 'XXXXL' THEN 9
                        WHEN 'XXXXXL' THEN 10 ELSE 0 END;
CREATE INDEX skus_overview_by_client ON skus(client_id, style_key, colour, size_rank, barcode)
  WHERE kind = 'production' AND approved = 1;
CREATE INDEX skus_overview ON skus(style_key, colour, size_rank, barcode) WHERE kind = 'production' AND approved = 1;

ALTER TABLE stock_items ADD COLUMN style_key TEXT NOT NULL DEFAULT '';
ALTER TABLE stock_items ADD COLUMN colour TEXT NOT NULL DEFAULT '';
ALTER TABLE stock_items ADD COLUMN size_rank INTEGER NOT NULL DEFAULT 0;
UPDATE stock_items SET
  style_key = (SELECT k.style_key FROM skus k WHERE k.barcode = stock_items.barcode),
  colour = (SELECT k.colour FROM skus k WHERE k.barcode = stock_items.barcode),
  size_rank = (SELECT k.size_rank FROM skus k WHERE k.barcode = stock_items.barcode);
CREATE INDEX stock_items_listed ON stock_items(client_id, style_key, colour, size_rank, barcode)
  WHERE deleted_at IS NULL;
CREATE INDEX stock_items_listed_by_location ON stock_items(client_id, location_id, style_key, colour, size_rank, barcode)
  WHERE deleted_at IS NULL;
CREATE INDEX stock_items_by_level ON stock_items(client_id, current_qty) WHERE deleted_at IS NULL;
CREATE INDEX stock_items_by_level_all ON stock_items(current_qty) WHERE deleted_at IS NULL;

ALTER TABLE fabric_rolls ADD COLUMN lot_created_at TEXT NOT NULL DEFAULT '';
ALTER TABLE fabric_rolls ADD COLUMN fabric_code TEXT NOT NULL DEFAULT '';
UPDATE fabric_rolls SET
  lot_created_at = (SELECT t.created_at FROM fabric_lots t WHERE t.id = fabric_rolls.lot_id),
  fabric_code = (SELECT t.fabric_code FROM fabric_lots t WHERE t.id = fabric_rolls.lot_id);
CREATE INDEX fabric_rolls_ledger ON fabric_rolls(lot_created_at DESC, fabric_code DESC, roll_no, barcode);
CREATE INDEX fabric_rolls_ledger_by_status ON fabric_rolls(status, lot_created_at DESC, fabric_code DESC, roll_no, barcode);

-- kind 'sku' (ref: barcode, owner: its buyer; words tagged by field: "s:" style key, "c:" colour,
-- "z:" size, "b:" barcode), 'fabric_lot' (ref: lot id; name, code, colour) and 'fabric_roll'
-- (ref: roll id; barcode, assigned style, rack, bin). Words are in lower case but style keys.
CREATE TABLE search_words (
  kind  TEXT NOT NULL,
  word  TEXT COLLATE BINARY NOT NULL,
  ref   TEXT NOT NULL,
  owner TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (kind, word, ref)
);
CREATE INDEX search_words_by_ref ON search_words(kind, ref);

INSERT INTO search_words(kind, word, ref, owner)
  SELECT 'sku', 's:' || style_key, barcode, client_id FROM skus WHERE kind = 'production' AND style_key <> '';
INSERT INTO search_words(kind, word, ref, owner)
  SELECT 'sku', 'z:' || lower(size), barcode, client_id FROM skus WHERE kind = 'production';
INSERT INTO search_words(kind, word, ref, owner)
  SELECT 'sku', 'b:' || barcode, barcode, client_id FROM skus WHERE kind = 'production';
-- Each word of the colour to the end: "light blue" and "blue".
WITH RECURSIVE tails(ref, owner, rest) AS (
  SELECT barcode, client_id, lower(colour) FROM skus WHERE kind = 'production' AND colour <> ''
  UNION ALL
  SELECT ref, owner, substr(rest, instr(rest, ' ') + 1) FROM tails WHERE instr(rest, ' ') > 0
)
INSERT INTO search_words(kind, word, ref, owner)
  SELECT DISTINCT 'sku', 'c:' || rest, ref, owner FROM tails WHERE rest <> '';

WITH RECURSIVE tails(ref, rest) AS (
  SELECT seed.ref, seed.rest FROM (
    SELECT id AS ref, lower(fabric_name) AS rest FROM fabric_lots
    UNION ALL SELECT id, lower(fabric_code) FROM fabric_lots
    UNION ALL SELECT id, lower(colour) FROM fabric_lots WHERE colour IS NOT NULL) seed
  UNION ALL
  SELECT ref, substr(rest, instr(rest, ' ') + 1) FROM tails WHERE instr(rest, ' ') > 0
)
INSERT INTO search_words(kind, word, ref)
  SELECT DISTINCT 'fabric_lot', rest, ref FROM tails WHERE rest <> '';

INSERT INTO search_words(kind, word, ref)
  SELECT DISTINCT f.kind, f.word, f.ref FROM (
    SELECT 'fabric_roll' AS kind, lower(barcode) AS word, id AS ref FROM fabric_rolls
    UNION ALL SELECT 'fabric_roll', lower(assigned_style), id FROM fabric_rolls WHERE assigned_style IS NOT NULL
    UNION ALL SELECT 'fabric_roll', lower(rack), id FROM fabric_rolls WHERE rack IS NOT NULL
    UNION ALL SELECT 'fabric_roll', lower(bin), id FROM fabric_rolls WHERE bin IS NOT NULL) f
  WHERE f.word <> '';
