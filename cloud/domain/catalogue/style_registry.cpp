#include "domain/catalogue/style_registry.hpp"

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "domain/catalogue/ean13.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::domain {
namespace {

constexpr const char* kStyleColumns =
    "id, client_id, origin_country, style_code, style_key, style_name, department, year, "
    "po_number, ean_serial";

Style style_from(const store::Row& r) {
    return {r.text(0), r.text(1), r.text(2), r.text(3), r.text(4),
            r.text(5), r.text(6), r.opt_integer(7), r.text(8), r.integer(9)};
}

}  // namespace

const Origin& require_origin(std::string_view name) {
    const std::string typed = trim(std::string(name));
    if (typed.empty()) throw refused(msg::kChooseOrigin);
    const Origin* origin = find_origin(typed);
    if (!origin) throw refused(msg::kUnknownOrigin, {{"origin", typed}});
    return *origin;
}

std::optional<Style> find_style(store::Tx& tx, const std::string& client_id, const Origin& origin,
                                std::string_view typed_code) {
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
    if (normalize_style(std::string(typed_code)).empty()) throw refused(msg::kChooseStyle);
    auto style = find_style(tx, client_id, origin, typed_code);
    if (!style)
        throw refused(msg::kStyleNotRegistered,
                      {{"style", trim(std::string(typed_code))}, {"origin", std::string(origin.name)}});
    return *style;
}

StyleSearch search_styles(store::Tx& tx, const std::string& client_id, const Origin& origin,
                          std::string_view text, std::int64_t limit) {
    const std::string typed = trim(std::string(text));
    const std::string key = normalize_style(typed);
    // ?3 the code key ('' when the text has no letters or digits), ?4 the text as a LIKE
    // pattern, ?5 1 when there is no text at all (the origin's styles are listed).
    const std::string sql =
        "SELECT s.style_code, s.style_name, s.department, s.year, s.po_number,"
        " (SELECT count(*) FROM skus k WHERE k.style_id = s.id AND k.kind = 'production'"
        "   AND k.active = 1),"
        " count(*) OVER (),"
        " CASE WHEN ?3 <> '' AND s.style_key = ?3 THEN 0"
        "      WHEN ?3 <> '' AND substr(s.style_key, 1, length(?3)) = ?3 THEN 1"
        "      WHEN ?3 <> '' AND instr(s.style_key, ?3) > 0 THEN 2"
        "      WHEN s.po_number LIKE ?4 ESCAPE '\\' THEN 3"
        "      ELSE 4 END AS match_rank"
        " FROM styles s"
        " WHERE s.client_id = ?1 AND s.origin_country = ?2"
        "   AND (?5 = 1 OR (?3 <> '' AND instr(s.style_key, ?3) > 0)"
        "        OR s.style_name LIKE ?4 ESCAPE '\\' OR s.po_number LIKE ?4 ESCAPE '\\'"
        "        OR s.department LIKE ?4 ESCAPE '\\')"
        " ORDER BY match_rank, s.style_key"
        " LIMIT ?6";
    StyleSearch out;
    for (const auto& r : tx.query(sql, {client_id, std::string(origin.name), key, store::contains_pattern(typed),
                                        std::int64_t{typed.empty() ? 1 : 0}, limit})) {
        out.rows.push_back({r.text(0), r.text(1), r.text(2),
                            r.is_null(3) ? std::string() : std::to_string(r.integer(3)), r.text(4),
                            r.integer(5)});
        out.total = r.integer(6);
    }
    return out;
}

std::string production_barcode(store::Tx& tx, const Style& style, const Origin& origin, int slot,
                               int size_index) {
    auto existing = tx.query_one(
        "SELECT barcode FROM skus WHERE style_id = ?1 AND slot = ?2 AND size = ?3 AND kind = 'production'",
        {style.id, std::int64_t{slot}, std::string(size_name(size_index))});
    if (existing) return existing->text(0);
    return compose_garment_ean({origin.production_digit, static_cast<std::uint32_t>(style.ean_serial),
                                slot, size_index});
}

std::string ensure_production_sku(store::Tx& tx, const Style& style, const Origin& origin,
                                  const SlotColourRef& slot, int size_index) {
    const std::string barcode = production_barcode(tx, style, origin, slot.slot, size_index);
    const int changed = tx.exec(
        "INSERT INTO skus(barcode, client_id, style_id, colour_slot_id, slot, colour, size, kind,"
        " active, unit_price_cents, unit_cost_cents, created_at)"
        " SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, 'production', 1, unit_price_cents, unit_cost_cents, ?8"
        " FROM styles WHERE id = ?3"
        " ON CONFLICT(barcode) DO UPDATE SET active = 1, colour_slot_id = excluded.colour_slot_id,"
        "   colour = excluded.colour"
        " WHERE skus.style_id = excluded.style_id AND skus.kind = 'production'",
        {barcode, style.client_id, style.id, slot.id, std::int64_t{slot.slot}, slot.colour,
         std::string(size_name(size_index)), now_iso()});
    if (changed != 1)
        throw ApiError(ErrorKind::Internal, std::string(msg::kInternal.code), std::string(msg::kInternal.text),
                       "barcode " + barcode + " belongs to another SKU");
    return barcode;
}

std::vector<std::string> ensure_style_skus(store::Tx& tx, const std::string& client_id,
                                           std::string_view origin_name, std::string_view style_code,
                                           const std::vector<int>& size_indexes) {
    const Origin& origin = require_origin(origin_name);
    const Style style = require_style(tx, client_id, origin, style_code);
    std::vector<std::string> barcodes;
    for (const auto& r : tx.query("SELECT id, slot, colour FROM colour_slots WHERE style_id = ?1 AND active = 1"
                                  " ORDER BY slot",
                                  {style.id}))
        for (int size : size_indexes)
            barcodes.push_back(ensure_production_sku(
                tx, style, origin, {r.text(0), static_cast<int>(r.integer(1)), r.text(2)}, size));
    return barcodes;
}

}  // namespace quenor::domain
