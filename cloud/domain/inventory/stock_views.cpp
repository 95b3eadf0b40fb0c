#include "domain/inventory/stock_views.hpp"

#include <algorithm>

#include "domain/catalogue/values.hpp"
#include "domain/shipments/shipment_status.hpp"

namespace quenor::domain {

using store::Value;

namespace {

std::int64_t page_limit(std::int64_t limit) { return std::clamp<std::int64_t>(limit, 0, kMaxPageRows); }
std::int64_t page_offset(std::int64_t offset) { return std::max<std::int64_t>(offset, 0); }

// "" and null both mean "every location".
bool given(const std::optional<std::string>& v) { return v && !trim(*v).empty(); }

}  // namespace

std::vector<StockItem> stock_page(store::Tx& tx, const Actor& actor, const std::optional<std::string>& search,
                                  const std::optional<std::string>& location_id, std::int64_t limit,
                                  std::int64_t offset) {
    std::string sql =
        "SELECT i.id AS id, st.style_code AS style_code, k.colour AS colour, k.size AS size, i.barcode AS barcode,"
        " i.location_id AS location_id, coalesce(l.name, '') AS location, i.current_qty AS current_qty,"
        " i.received AS received, i.retail_sold AS retail_sold, i.online_sold AS online_sold "
        "FROM stock_items i JOIN skus k ON k.barcode = i.barcode JOIN styles st ON st.id = k.style_id"
        " LEFT JOIN locations l ON l.id = i.location_id "
        "WHERE i.client_id = ?1 AND i.deleted_at IS NULL AND (CAST(?2 AS TEXT) IS NULL OR i.location_id = ?2)";
    std::vector<Value> params{actor.client_id, given(location_id) ? Value(*location_id) : Value(nullptr)};
    if (given(search)) {
        const std::string s = trim(*search);
        const std::string key = normalize_style(s);
        sql +=
            " AND ((?3 <> '' AND st.style_key LIKE ?4 ESCAPE '\\') OR lower(k.colour) LIKE ?5 ESCAPE '\\'"
            " OR lower(k.size) = ?6 OR i.barcode LIKE ?7 ESCAPE '\\')";
        params.insert(params.end(), {key, store::contains_pattern(key), store::contains_pattern(colour_key(s)), colour_key(s),
                                     store::contains_pattern(s)});
    }
    sql += " ORDER BY st.style_key, k.colour, " + size_rank_sql("k.size") + ", i.barcode LIMIT " +
           std::to_string(page_limit(limit)) + " OFFSET " + std::to_string(page_offset(offset));
    std::vector<StockItem> out;
    for (const auto& r : tx.query(sql, params))
        out.push_back({r.text("id"), r.text("style_code"), r.text("colour"), r.text("size"), r.text("barcode"),
                       r.text("location_id"), r.text("location"), r.integer("current_qty"), r.integer("received"),
                       r.integer("retail_sold"), r.integer("online_sold")});
    return out;
}

StockFigures stock_figures(store::Tx& tx, const Actor& actor, const std::optional<std::string>& day_start,
                           const std::optional<std::string>& location_id) {
    const Value loc = given(location_id) ? Value(*location_id) : Value(nullptr);
    StockFigures f;
    auto on_hand = tx.query_one(
        "SELECT coalesce(sum(current_qty), 0) AS on_hand FROM stock_items "
        "WHERE client_id = ?1 AND deleted_at IS NULL AND (CAST(?2 AS TEXT) IS NULL OR location_id = ?2)",
        {actor.client_id, loc});
    f.on_hand = on_hand->integer("on_hand");
    auto flow = tx.query_one(
        "SELECT coalesce(sum(CASE WHEN operation = 'receive_shipment' THEN quantity_change ELSE 0 END), 0) AS received,"
        " coalesce(sum(CASE WHEN operation = 'retail_sale' THEN -quantity_change ELSE 0 END), 0) AS retail_sold,"
        " coalesce(sum(CASE WHEN operation = 'online_sale' THEN -quantity_change ELSE 0 END), 0) AS online_sold,"
        " coalesce(sum(CASE WHEN operation IN ('retail_return', 'online_return') THEN quantity_change ELSE 0 END), 0)"
        " AS returns "
        "FROM stock_movements WHERE client_id = ?1 AND (CAST(?2 AS TEXT) IS NULL OR location_id = ?2)"
        " AND (CAST(?3 AS TEXT) IS NULL OR scanned_at >= ?3)",
        {actor.client_id, loc, given(day_start) ? Value(trim(*day_start)) : Value(nullptr)});
    f.received = flow->integer("received");
    f.retail_sold = flow->integer("retail_sold");
    f.online_sold = flow->integer("online_sold");
    f.returns = flow->integer("returns");
    return f;
}

std::vector<Movement> activity_page(store::Tx& tx, const Actor& actor, const std::optional<std::string>& search,
                                    const std::optional<std::string>& operation,
                                    const std::optional<std::string>& location_id, std::int64_t limit,
                                    std::int64_t offset) {
    std::string sql =
        std::string(kMovementSelect) +
        "WHERE (CAST(?1 AS TEXT) IS NULL OR m.client_id = ?1) AND (CAST(?2 AS TEXT) IS NULL OR m.location_id = ?2)"
        " AND (CAST(?3 AS TEXT) IS NULL OR m.operation = ?3)";
    const auto buyer = actor.buyer();
    std::vector<Value> params{buyer ? Value(*buyer) : Value(nullptr),
                              given(location_id) ? Value(*location_id) : Value(nullptr),
                              given(operation) ? Value(trim(*operation)) : Value(nullptr)};
    if (given(search)) {
        const std::string s = trim(*search);
        sql +=
            " AND (st.style_key LIKE ?4 ESCAPE '\\' OR lower(k.colour) LIKE ?5 ESCAPE '\\' OR m.barcode LIKE ?6"
            " ESCAPE '\\' OR lower(m.reference) LIKE ?5 ESCAPE '\\')";
        params.insert(params.end(), {store::contains_pattern(normalize_style(s)),
                                     store::contains_pattern(colour_key(s)), store::contains_pattern(s)});
    }
    sql += " ORDER BY m.seq DESC LIMIT " + std::to_string(page_limit(limit)) + " OFFSET " +
           std::to_string(page_offset(offset));
    std::vector<Movement> out;
    for (const auto& r : tx.query(sql, params)) out.push_back(movement_from(r));
    return out;
}

AlertCounts alert_counts(store::Tx& tx, const Actor& actor, std::int64_t low_threshold) {
    const auto buyer = actor.buyer();
    const Value client = buyer ? Value(*buyer) : Value(nullptr);
    const std::string closed = status_sql(ShipmentStatus::Closed);
    auto s = tx.query_one(
        "SELECT"
        " count(CASE WHEN t.status IN (" +
            kDispatchedSql + ", " + kReceivingSql +
            ") AND t.expected > 0 THEN 1 END)"
            " AS incoming,"
            " count(CASE WHEN t.status = " +
            closed +
            " AND t.off > 0 THEN 1 END) AS variance "
            "FROM (SELECT s.status AS status, coalesce(sum(l.expected), 0) AS expected,"
            "  coalesce(sum(CASE WHEN l.expected <> l.received THEN 1 ELSE 0 END), 0) AS off"
            "  FROM shipments s LEFT JOIN shipment_lines l ON l.shipment_id = s.id"
            "  WHERE (CAST(?1 AS TEXT) IS NULL OR s.client_id = ?1) GROUP BY s.id, s.status) t",
        {client});
    auto i = tx.query_one(
        "SELECT count(CASE WHEN current_qty BETWEEN 1 AND ?2 THEN 1 END) AS low,"
        " count(CASE WHEN current_qty = 0 THEN 1 END) AS out_of_stock "
        "FROM stock_items WHERE (CAST(?1 AS TEXT) IS NULL OR client_id = ?1) AND deleted_at IS NULL",
        {client, low_threshold});
    return {s->integer("incoming"), s->integer("variance"), i->integer("low"), i->integer("out_of_stock")};
}

NoticePage notifications_page(store::Tx& tx, const Actor& actor, std::int64_t limit) {
    const auto buyer = actor.buyer();
    const std::string audience = actor.role() == Role::Owner ? "owner" : "inventory";
    const std::vector<Value> params{buyer ? Value(*buyer) : Value(nullptr), audience, actor.user_id};
    constexpr const char* kMine =
        " FROM notifications n LEFT JOIN notification_reads r ON r.notification_id = n.id AND r.user_id = ?3"
        " WHERE (CAST(?1 AS TEXT) IS NULL OR n.client_id = ?1) AND n.audience = ?2";
    NoticePage page;
    page.unread = tx.query_one(std::string("SELECT count(*) AS unread") + kMine + " AND r.read_at IS NULL", params)
                      ->integer("unread");
    for (const auto& r :
         tx.query(std::string("SELECT n.title AS title, n.message AS message, n.created_at AS created_at,"
                              " r.read_at AS read_at") +
                      kMine + " ORDER BY n.created_at DESC, n.id LIMIT " + std::to_string(page_limit(limit)),
                  params))
        page.rows.push_back({r.text("title"), r.text("message"), r.text("created_at"), r.opt_text("read_at")});
    return page;
}

}  // namespace quenor::domain
