#include "domain/catalogue/style_registry.hpp"

#include <algorithm>
#include <tuple>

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

namespace {

// How well a style matches the typed text, best 0; nothing when it does not match. `key` is the
// typed text's normalised code ('' when it has no letters or digits) and `lower` its lower case.
// Codes and PO numbers are compared in normalised form, so "po7781", "PO 7781" and "PO-7781"
// find the same PO; names and departments by lower-case substring.
std::optional<int> match_rank(const Style& s, const std::string& key, const std::string& lower) {
    const auto contains = [](const std::string& text, const std::string& part) {
        return !part.empty() && text.find(part) != std::string::npos;
    };
    if (!key.empty() && s.style_key == key) return 0;
    if (!key.empty() && s.style_key.starts_with(key)) return 1;
    if (contains(s.style_key, key)) return 2;
    if (contains(normalize_style(s.po_number), key) || contains(colour_key(s.po_number), lower)) return 3;
    if (contains(colour_key(s.style_name), lower) || contains(colour_key(s.department), lower)) return 4;
    return std::nullopt;
}

std::int64_t active_sku_count(store::Tx& tx, const std::string& style_id) {
    return tx.query_one("SELECT count(*) FROM skus WHERE style_id = ?1 AND kind = 'production' AND active = 1",
                        {style_id})->integer(0);
}

}  // namespace

StyleSearch search_styles(store::Tx& tx, const std::string& client_id, const Origin& origin,
                          std::string_view text, std::int64_t limit) {
    const std::string typed = trim(std::string(text));
    const std::string key = normalize_style(typed);
    const std::string lower = colour_key(typed);
    // The normalised comparisons have no SQL form, so the origin's registry is ranked here.
    std::vector<std::pair<int, Style>> found;
    for (const auto& r : tx.query(std::string("SELECT ") + kStyleColumns +
                                      " FROM styles WHERE client_id = ?1 AND origin_country = ?2",
                                  {client_id, std::string(origin.name)})) {
        Style style = style_from(r);
        const auto rank = typed.empty() ? std::optional<int>(4) : match_rank(style, key, lower);
        if (rank) found.emplace_back(*rank, std::move(style));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.style_key) < std::tie(b.first, b.second.style_key);
    });
    StyleSearch out;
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
