/*
 * Reads and writes a buyer's style registry and makes production SKUs from it. Every lookup goes
 * through normalize_style, so a style is found by its key whatever spelling was typed;
 * search_styles loads the origin's whole registry and ranks it in memory. production_barcode
 * reuses an existing SKU's barcode or composes one from the origin digit, the style's EAN serial,
 * slot and size, and ensure_production_sku upserts the SKU and reindexes its search words. CSV
 * text passes through parse_csv and check_styles_csv; preview_style_import compares the result
 * with the registry without writing, and import_styles_csv upserts only when every row passed,
 * then records an admin change.
 */
#include "domain/catalogue/style_registry.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "domain/catalogue/catalogue_messages.hpp"
#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/registry_messages.hpp"
#include "domain/catalogue/sku_listing.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::domain {
namespace {

// style_from reads these columns by name, so this list and style_from change together.
constexpr const char* kStyleColumns =
    "id, client_id, origin_country, style_code, style_key, style_name, department, year, "
    "po_number, ean_serial";

Style style_from(const store::Row& r) {
    return {r.text("id"),         r.text("client_id"),  r.text("origin_country"),
            r.text("style_code"), r.text("style_key"),  r.text("style_name"),
            r.text("department"), r.opt_integer("year"), r.text("po_number"),
            r.integer("ean_serial")};
}

}  // namespace

std::optional<Style> find_style(store::Tx& tx, const std::string& client_id, const Origin& origin,
                                std::string_view typed_code) {
    // A code that normalises to nothing returns early without a query, and the lookup is on
    // style_key, never on the stored spelling.
    const std::string key = normalize_style(std::string(typed_code));
    if (key.empty()) return std::nullopt;
    auto row = tx.query_one(std::string("SELECT ") + kStyleColumns +
                                " FROM styles WHERE client_id = ?1 AND origin_country = ?2 AND style_key = ?3",
                            {client_id, std::string(origin.name), key});
    if (!row) return std::nullopt;
    return style_from(*row);
}

Style require_style(store::Tx& tx, const std::string& client_id, const Origin& origin,
                    std::string_view typed_code) {
    // The empty check comes first so a blank field is refused with kChooseStyle, not with
    // kStyleNotRegistered naming an empty style.
    if (normalize_style(std::string(typed_code)).empty()) throw refused(msg::kChooseStyle);
    auto style = find_style(tx, client_id, origin, typed_code);
    if (!style)
        throw refused(msg::kStyleNotRegistered,
                      {{"style", trim(std::string(typed_code))}, {"origin", std::string(origin.name)}});
    return *style;
}

namespace {

// How well a style matches the typed text, best 0; nothing when it does not match. `key` is the
// typed text's normalised code ('' when it has no letters or digits) and `lower` its lower case.
// Codes and PO numbers are compared in normalised form, so "po7781", "PO 7781" and "PO-7781"
// find the same PO; names and departments by lower-case substring.
std::optional<int> match_rank(const Style& s, const std::string& key, const std::string& lower) {
    // An empty part never matches, so text without letters or digits (an empty key) cannot match
    // every style through ranks 2 and 3.
    const auto contains = [](const std::string& text, const std::string& part) {
        return !part.empty() && text.find(part) != std::string::npos;
    };
    // The first check that holds sets the rank: with key "AB1", a style key "AB1" ranks 0, "AB12"
    // ranks 1, "XAB1" ranks 2; a PO number hits in either normalised or lower-case form.
    if (!key.empty() && s.style_key == key) return 0;
    if (!key.empty() && s.style_key.starts_with(key)) return 1;
    if (contains(s.style_key, key)) return 2;
    if (contains(normalize_style(s.po_number), key) || contains(colour_key(s.po_number), lower)) return 3;
    if (contains(colour_key(s.style_name), lower) || contains(colour_key(s.department), lower)) return 4;
    return std::nullopt;
}

std::int64_t active_sku_count(store::Tx& tx, const std::string& style_id) {
    // count(*) returns a row even when the style has no active SKU, giving 0.
    return tx
        .query_one("SELECT count(*) AS n FROM skus WHERE style_id = ?1 AND kind = 'production' AND active = 1",
                   {style_id})
        ->integer("n");
}

}  // namespace

StyleSearch search_styles(store::Tx& tx, const Actor& actor, const Origin& origin,
                          std::string_view text, std::int64_t limit) {
    const std::string& client_id = actor.client_id;
    const std::string typed = trim(std::string(text));
    const std::string key = normalize_style(typed);
    const std::string lower = colour_key(typed);
    // The normalised comparisons have no SQL form, so the origin's registry is ranked here.
    std::vector<std::pair<int, Style>> found;
    for (const auto& r : tx.query(std::string("SELECT ") + kStyleColumns +
                                      " FROM styles WHERE client_id = ?1 AND origin_country = ?2",
                                  {client_id, std::string(origin.name)})) {
        Style style = style_from(r);
        // Empty text gives every style rank 4, so the result is the origin's whole registry
        // ordered by key.
        const auto rank = typed.empty() ? std::optional<int>(4) : match_rank(style, key, lower);
        if (rank) found.emplace_back(*rank, std::move(style));
    }
    // Equal ranks are ordered by style_key, so the same registry and text give the same order on
    // each call.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.style_key) < std::tie(b.first, b.second.style_key);
    });
    StyleSearch out;
    // total counts every match before the limit; only the first `limit` rows are built, a limit of
    // 0 or less gives none, and active SKUs are counted only for those shown rows.
    out.total = static_cast<std::int64_t>(found.size());
    for (std::size_t i = 0; i < found.size() && static_cast<std::int64_t>(i) < limit; ++i) {
        const Style& s = found[i].second;
        out.rows.push_back({s.style_code, s.style_name, s.department, s.year, s.po_number,
                            active_sku_count(tx, s.id)});
    }
    return out;
}

std::string production_barcode(store::Tx& tx, const Style& style, const Origin& origin, int slot,
                               int size_index) {
    // A barcode once issued for this style, slot and size is returned as stored, never composed
    // again.
    auto existing = tx.query_one(
        "SELECT barcode FROM skus WHERE style_id = ?1 AND slot = ?2 AND size = ?3 AND kind = 'production'",
        {style.id, std::int64_t{slot}, std::string(size_name(size_index))});
    if (existing) return existing->text("barcode");
    // Otherwise the barcode is composed from the origin's production digit, the style's EAN
    // serial, the slot and the size index.
    return compose_garment_ean({origin.production_digit, static_cast<std::uint32_t>(style.ean_serial),
                                slot, size_index});
}

std::string ensure_production_sku(store::Tx& tx, const Style& style, const Origin& origin,
                                  const SlotColourRef& slot, int size_index) {
    const std::string barcode = production_barcode(tx, style, origin, slot.slot, size_index);
    // Inserting through SELECT FROM styles copies style_key from the style row. On a barcode clash
    // the update runs only for a production SKU of the same style, making it active again with the
    // slot's current colour. size_rank is the index plus one: index 0 gives rank 1.
    const int changed = tx.exec(
        // No price or cost of its own: the SKU sells at its style's, so a new price list reaches it.
        "INSERT INTO skus(barcode, client_id, style_id, colour_slot_id, slot, colour, size, kind,"
        " active, created_at, style_key, size_rank)"
        " SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, 'production', 1, ?8, style_key, ?9"
        " FROM styles WHERE id = ?3"
        " ON CONFLICT(barcode) DO UPDATE SET active = 1, colour_slot_id = excluded.colour_slot_id,"
        "   colour = excluded.colour"
        " WHERE skus.style_id = excluded.style_id AND skus.kind = 'production'",
        {barcode, style.client_id, style.id, slot.id, std::int64_t{slot.slot}, slot.colour,
         std::string(size_name(size_index)), now_iso(), std::int64_t{size_index + 1}});
    // changed is 1 after the insert or the guarded update; 0 means the barcode is held by another
    // style or a non-production SKU, or that no styles row has this id.
    if (changed != 1)
        throw ApiError(ErrorKind::Internal, std::string(msg::kInternal.code), std::string(msg::kInternal.text),
                       "barcode " + barcode + " belongs to another SKU");
    // The words are rewritten after the write so they carry the colour just set.
    index_sku_words(tx, barcode);
    return barcode;
}

std::vector<std::string> ensure_style_skus(store::Tx& tx, const std::string& client_id,
                                           std::string_view origin_name, std::string_view style_code,
                                           const std::vector<int>& size_indexes) {
    // An unknown origin or style throws here, before any SKU is written.
    const Origin& origin = require_origin(origin_name);
    const Style style = require_style(tx, client_id, origin, style_code);
    std::vector<std::string> barcodes;
    // Slots come in slot order and sizes in the given order, so for sizes {0, 1} the barcodes run
    // first slot size 0, first slot size 1, then the next slot.
    for (const auto& r : tx.query("SELECT id, slot, colour FROM colour_slots WHERE style_id = ?1 AND active = 1"
                                  " ORDER BY slot",
                                  {style.id}))
        for (int size : size_indexes)
            barcodes.push_back(ensure_production_sku(
                tx, style, origin, {r.text("id"), static_cast<int>(r.integer("slot")), r.text("colour")}, size));
    return barcodes;
}

// ---- registering styles -------------------------------------------------------------------

namespace {

// The stock on hand of a style whose unit cost changed is worth its pieces times the new cost: the
// kept value of each buyer's location (stock_levels) moves by the difference (SKUs with a cost of
// their own keep theirs).
void revalue_stock(store::Tx& tx, const std::string& style_id, std::int64_t old_cost, std::int64_t new_cost) {
    // Equal costs skip the query. For example, 10 pieces at one location with the cost raised from
    // 500 to 650 cents add 1500 to that location's value. Only undeleted items of SKUs with no
    // cost of their own are summed, per buyer and location.
    if (old_cost == new_cost) return;
    for (const auto& r : tx.query(
             "SELECT i.client_id AS client_id, i.location_id AS location_id, sum(i.current_qty) AS pieces"
             " FROM skus k JOIN stock_items i ON i.barcode = k.barcode"
             " WHERE k.style_id = ?1 AND k.unit_cost_cents IS NULL AND i.deleted_at IS NULL"
             " GROUP BY i.client_id, i.location_id",
             {style_id}))
        tx.exec("UPDATE stock_levels SET cost_value_cents = cost_value_cents + ?3 WHERE client_id = ?1 AND location_id = ?2",
                {r.text("client_id"), r.text("location_id"), r.integer("pieces") * (new_cost - old_cost)});
}

}  // namespace

UpsertResult upsert_style(store::Tx& tx, const std::string& client_id, const StyleInput& s, const std::string& source) {
    // A code holding direction control characters is refused before anything is read or written.
    if (has_direction_control(s.style_code)) throw refused(msg::kStyleDirectionControl);
    const std::string key = normalize_style(s.style_code);
    const std::string now = now_iso();
    // The registered style is matched by normalised key, so a different spelling of the same code
    // updates it and the stored style_code keeps its first spelling.
    auto existing = tx.query_one("SELECT id FROM styles WHERE client_id = ?1 AND origin_country = ?2 AND style_key = ?3",
                                 {client_id, s.origin_country, key});
    // Missing values are bound as SQL NULL, so a blank price or cost clears the stored one.
    auto opt_int = [](const std::optional<long long>& v) { return v ? store::Value(std::int64_t{*v}) : store::Value(nullptr); };
    const store::Value year = s.year ? store::Value(std::int64_t{*s.year}) : store::Value(nullptr);
    if (existing) {
        // The old cost is read before the UPDATE so revalue_stock gets the difference; a missing
        // cost counts as 0 on both sides, so setting 400 where none was adds pieces × 400.
        const auto before = tx.query_one("SELECT unit_cost_cents FROM styles WHERE id = ?1", {existing->text("id")});
        tx.exec(
            "UPDATE styles SET style_name = ?2, department = ?3, year = ?4, po_number = ?5, unit_price_cents = ?6, "
            "unit_cost_cents = ?7, updated_at = ?8 WHERE id = ?1",
            {existing->text("id"), s.style_name, s.department, year, s.po_number, opt_int(s.unit_price_cents),
             opt_int(s.unit_cost_cents), now});
        revalue_stock(tx, existing->text("id"), before->opt_integer("unit_cost_cents").value_or(0),
                      s.unit_cost_cents.value_or(0));
        return {existing->text("id"), false};
    }
    const std::string id = crypto::uuid_v4();
    // Only a new style draws a serial, so an update never changes the serial that its barcodes are
    // built from.
    const std::int64_t serial = tx.next_counter("style_ean_serial");
    // created_at and updated_at share ?14, and the code is stored trimmed next to its key.
    tx.exec(
        "INSERT INTO styles(id, client_id, origin_country, style_code, style_key, style_name, department, year, po_number, "
        "unit_price_cents, unit_cost_cents, ean_serial, source, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?14)",
        {id, client_id, s.origin_country, trim(s.style_code), key, s.style_name, s.department, year, s.po_number,
         opt_int(s.unit_price_cents), opt_int(s.unit_cost_cents), serial, source, now});
    return {id, true};
}

std::vector<CsvRow> parse_csv(const std::string& text) {
    std::vector<CsvRow> rows;
    // Each row keeps the line it starts on; `line` counts every newline, including those inside
    // quotes.
    CsvRow row{1, {}};
    std::string cell;
    bool quoted = false, any = false;
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
            else if (c == '"') quoted = false;
            else {
                if (c == '\n') ++line;
                cell += c;
            }
            continue;
        }
        // `any` marks a line with content even when its cells are empty, so a line of just `,` or
        // `""` is a row; a blank line gives no row but still counts. A carriage return outside
        // quotes is dropped, so CRLF ends a row like LF.
        if (c == '"') quoted = true, any = true;
        else if (c == ',') row.cells.push_back(cell), cell.clear(), any = true;
        else if (c == '\r') continue;
        else if (c == '\n') {
            if (any || !cell.empty()) row.cells.push_back(cell), rows.push_back(row);
            ++line;
            row = CsvRow{line, {}};
            cell.clear();
            any = false;
        } else cell += c, any = true;
    }
    // A last row with no newline after it is flushed here.
    if (any || !cell.empty()) row.cells.push_back(cell), rows.push_back(row);
    return rows;
}

StyleCsv check_styles_csv(const std::string& csv_text) {
    auto rows = parse_csv(csv_text);
    // A header is skipped only when the first cell of the first row, passed through colour_key,
    // equals "origin".
    if (!rows.empty() && !rows[0].cells.empty() && colour_key(rows[0].cells[0]) == "origin") rows.erase(rows.begin());
    StyleCsv out;
    // Keyed by origin and normalised code joined with "|", holding the first line on which that
    // style appears.
    std::map<std::string, int> first_line;  // origin|key -> line
    for (const auto& r : rows) {
        auto problem = [&](const Message& m, Fields fields) { out.problems.push_back({r.line, render(m, fields)}); };
        // A row with the wrong cell count gets that single problem and no further checks.
        if (r.cells.size() != 8) {
            problem(msg::kRowColumns, {{"found", std::to_string(r.cells.size())}});
            continue;
        }
        StyleInput s;
        // `before` lets the row tell whether any check below added a problem; a bad row is kept
        // out of both the styles and the duplicate map, so it cannot make a later good copy a
        // duplicate.
        const std::size_t before = out.problems.size();
        auto origin = canonical_origin(r.cells[0]);
        if (!origin)
            problem(msg::kRowOrigin, {{"value", trim(r.cells[0])}});
        else s.origin_country = *origin;
        s.style_code = trim(r.cells[1]);
        const std::string key = normalize_style(s.style_code);
        // Length is the byte size of the trimmed code; the direction check runs only when the
        // length passes, so one code gets at most one message.
        if (key.empty() || s.style_code.size() > 40) problem(msg::kRowStyleCode, {{"value", r.cells[1]}});
        else if (has_direction_control(s.style_code)) problem(msg::kRowStyleDirection, {{"style", key}});
        s.style_name = trim(r.cells[2]).empty() ? "TBC" : trim(r.cells[2]);
        s.department = trim(r.cells[3]);
        const std::string year = trim(r.cells[4]);
        if (!year.empty()) {
            // A year must be exactly four digits within 2000 to 2100, so "99" and "2101" are
            // refused; a blank year stays unset.
            const bool digits = year.size() == 4 && std::all_of(year.begin(), year.end(), ::isdigit);
            if (!digits || std::stoi(year) < 2000 || std::stoi(year) > 2100)
                problem(msg::kRowYear, {{"value", year}});
            else s.year = std::stoi(year);
        }
        s.po_number = trim(r.cells[5]);
        // Cells 6 and 7 are price and cost; a blank cell leaves the value unset, and a parse
        // failure names which of the two it was.
        for (int k : {6, 7}) {
            const std::string v = trim(r.cells[k]);
            if (v.empty()) continue;
            auto cents = parse_cents(v);
            if (!cents)
                problem(k == 6 ? msg::kRowPrice : msg::kRowCost, {{"value", v}});
            else (k == 6 ? s.unit_price_cents : s.unit_cost_cents) = cents;
        }
        if (out.problems.size() != before) continue;
        const auto [at, fresh] = first_line.emplace(s.origin_country + "|" + key, r.line);
        if (!fresh) {
            problem(msg::kRowTwice,
                    {{"style", s.style_code}, {"origin", s.origin_country}, {"line", std::to_string(at->second)}});
            continue;
        }
        out.styles.push_back({r.line, s});
    }
    return out;
}

StylePreview preview_style_import(store::Tx& tx, const std::string& client_id, const std::string& csv_text) {
    StyleCsv csv = check_styles_csv(csv_text);
    StylePreview p;
    // Refused rows come straight from the check; the registry is read once below, whatever the
    // number of rows.
    p.refused = std::move(csv.problems);
    // The buyer's registry, read once: origin|key -> price and cost.
    std::map<std::string, std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> registered;
    for (const auto& r : tx.query("SELECT origin_country, style_key, unit_price_cents, unit_cost_cents FROM styles"
                                  " WHERE client_id = ?1",
                                  {client_id}))
        registered[r.text("origin_country") + "|" + r.text("style_key")] = {r.opt_integer("unit_price_cents"),
                                                                            r.opt_integer("unit_cost_cents")};
    for (auto& c : csv.styles) {
        // The key is built the same way as in check_styles_csv, origin and normalised code joined
        // with "|".
        const auto old = registered.find(c.style.origin_country + "|" + normalize_style(c.style.style_code));
        if (old == registered.end()) {
            p.added.push_back(std::move(c));
            continue;
        }
        const auto& [price, cost] = old->second;
        // Two values are the same only when both are absent or both are present and equal, so a
        // blank cell against a stored price counts as a change.
        auto same = [](const std::optional<std::int64_t>& a, const std::optional<long long>& b) {
            return a.has_value() == b.has_value() && (!a || *a == *b);
        };
        if (same(price, c.style.unit_price_cents) && same(cost, c.style.unit_cost_cents)) {
            ++p.same_prices;
            continue;
        }
        auto widen = [](const std::optional<std::int64_t>& v) {
            return v ? std::optional<long long>(*v) : std::nullopt;
        };
        // widen converts the stored int64 values to the long long type of PriceChange.
        p.changed.push_back({c.line, c.style.origin_country, c.style.style_code, c.style.style_name, widen(price),
                             c.style.unit_price_cents, widen(cost), c.style.unit_cost_cents});
    }
    return p;
}

ImportSummary import_styles_csv(store::Tx& tx, const std::string& client_id, const std::string& csv_text,
                                const ChangedBy& by) {
    StyleCsv csv = check_styles_csv(csv_text);
    // Every problem is thrown together before any write, so a file with one bad row imports
    // nothing.
    if (!csv.problems.empty()) throw ImportError(std::move(csv.problems));
    if (csv.styles.empty()) throw refused(msg::kImportNoRows);
    ImportSummary sum;
    for (const auto& c : csv.styles)
        (upsert_style(tx, client_id, c.style, "import").created ? sum.added : sum.updated)++;
    auto buyer = tx.query_one("SELECT code FROM buyers WHERE id = ?1", {client_id});
    // The audit names the buyer by its code, or by client_id when no buyers row has that id.
    record_admin_change(tx, by,
                        {"registry", "styles_imported", client_id, buyer ? buyer->text("code") : client_id, "",
                         std::to_string(sum.added) + " added · " + std::to_string(sum.updated) + " updated"});
    return sum;
}

}  // namespace quenor::domain
