/*
 * Answers the read-only queries behind the stock pages: the stock list, the day's figures, the
 * activity list, the alert counts and the notifications. Each query builds its filters through
 * store::Conditions, binding each value and reading the result rows. Reads come from the tables
 * the stock ledger writes (stock_items, stock_movements, stock_levels), so these figures follow
 * whatever the ledger last recorded. No function here writes or locks a row. Page sizes and
 * offsets pass through page_limit and page_offset first, so a bad limit or offset never reaches
 * the SQL text.
 */
#include "domain/inventory/stock_views.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "domain/catalogue/sku_listing.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/shipments/shipment_status.hpp"
#include "store/conditions.hpp"

namespace quenor::domain {

using store::Value;

namespace {

// A limit below 0 gives 0, so LIMIT 0 and an empty page; one above kMaxPageRows is cut to
// kMaxPageRows.
std::int64_t page_limit(std::int64_t limit) { return std::clamp<std::int64_t>(limit, 0, kMaxPageRows); }
// A negative offset reads from the first row.
std::int64_t page_offset(std::int64_t offset) { return std::max<std::int64_t>(offset, 0); }

// "" and null both mean "every location".
bool given(const std::optional<std::string>& v) { return v && !trim(*v).empty(); }

}  // namespace

// Lists the buyer's items that are not deleted, at one location or all, optionally narrowed to the
// SKUs a search matches, in the stock page's order.
std::vector<StockItem> stock_page(store::Tx& tx, const Actor& actor, const std::optional<std::string>& search,
                                  const std::optional<std::string>& location_id, std::int64_t limit,
                                  std::int64_t offset) {
    constexpr const char* kColumns =
        "SELECT i.id AS id, st.style_code AS style_code, k.colour AS colour, k.size AS size, i.barcode AS barcode,"
        " i.location_id AS location_id, coalesce(l.name, '') AS location, i.current_qty AS current_qty,"
        " i.received AS received, i.retail_sold AS retail_sold, i.online_sold AS online_sold ";
    constexpr const char* kJoins =
        " JOIN skus k ON k.barcode = i.barcode JOIN styles st ON st.id = k.style_id"
        " LEFT JOIN locations l ON l.id = i.location_id";
    // The search subquery's bound values go first; the conditions below are bound after them in
    // the same list.
    std::vector<Value> params;
    std::string from = " FROM stock_items i";
    // A search reads the SKUs whose words match, then their items; a page without one walks the
    // items in the page's order (style, colour, size, barcode; copied onto each item).
    if (given(search)) from = " FROM (" + matching_skus_sql(sku_search(*search), actor.client_id, params) +
                              ") hit CROSS JOIN stock_items i";
    store::Conditions c(std::move(params));
    // Pairs each matching SKU with its items only; without this the cross join would pair every
    // hit with every item.
    if (given(search)) c.add("i.barcode = hit.ref");
    c.add("i.client_id = " + c.bind(actor.client_id));
    if (given(location_id)) c.add("i.location_id = " + c.bind(*location_id));
    c.add("i.deleted_at IS NULL");
    // The barcode comes last in the order so that rows with equal style, colour and size still
    // have a fixed order, and pages do not overlap or skip.
    const std::string sql = std::string(kColumns) + from + kJoins + c.where() +
                            " ORDER BY i.style_key, i.colour, i.size_rank, i.barcode LIMIT " +
                            std::to_string(page_limit(limit)) + " OFFSET " + std::to_string(page_offset(offset));
    std::vector<StockItem> out;
    for (const auto& r : tx.query(sql, c.params()))
        out.push_back({r.text("id"), r.text("style_code"), r.text("colour"), r.text("size"), r.text("barcode"),
                       r.text("location_id"), r.text("location"), r.integer("current_qty"), r.integer("received"),
                       r.integer("retail_sold"), r.integer("online_sold")});
    return out;
}

// Pieces on hand come from stock_levels, which the ledger updates with every movement, rather than
// from summing items. The flow figures come from the movements themselves.
StockFigures stock_figures(store::Tx& tx, const Actor& actor, const std::optional<std::string>& day_start,
                           const std::optional<std::string>& location_id) {
    StockFigures f;
    {
        store::Conditions c;
        c.add("client_id = " + c.bind(actor.client_id));
        if (given(location_id)) c.add("location_id = " + c.bind(*location_id));
        f.on_hand = tx.query_one("SELECT coalesce(sum(on_hand), 0) AS on_hand FROM stock_levels" + c.where(), c.params())
                        ->integer("on_hand");
    }
    // The day's movements through the (buyer, location, time) index: as many rows as the day had,
    // however long the history.
    store::Conditions c;
    c.add("client_id = " + c.bind(actor.client_id));
    if (given(location_id)) c.add("location_id = " + c.bind(*location_id));
    // Without a day start, the flow figures sum the whole history.
    if (given(day_start)) c.add("scanned_at >= " + c.bind(trim(*day_start)));
    // Sales are stored as -1, so they are negated to count up. For example, two retail sales and
    // one retail return give retail_sold 2 and returns 1. Adjustments and deletions fall in no
    // column.
    auto flow = tx.query_one(
        "SELECT coalesce(sum(CASE WHEN operation = 'receive_shipment' THEN quantity_change ELSE 0 END), 0) AS received,"
        " coalesce(sum(CASE WHEN operation = 'retail_sale' THEN -quantity_change ELSE 0 END), 0) AS retail_sold,"
        " coalesce(sum(CASE WHEN operation = 'online_sale' THEN -quantity_change ELSE 0 END), 0) AS online_sold,"
        " coalesce(sum(CASE WHEN operation IN ('retail_return', 'online_return') THEN quantity_change ELSE 0 END), 0)"
        " AS returns "
        "FROM stock_movements" + c.where(),
        c.params());
    f.received = flow->integer("received");
    f.retail_sold = flow->integer("retail_sold");
    f.online_sold = flow->integer("online_sold");
    f.returns = flow->integer("returns");
    return f;
}

namespace {

// The numbers of the movements a search matches, newest first, at most `count`: those of the
// matching SKUs' items (through the items' movements index) and those whose reference starts with
// the text (through the reference index).
std::vector<std::int64_t> searched_movements(store::Tx& tx, const Actor& actor, const std::string& search,
                                             const std::optional<std::string>& operation,
                                             const std::optional<std::string>& location_id, std::int64_t count) {
    // With no buyer, neither the SKU match nor the item or reference filters are narrowed to one
    // buyer.
    const auto buyer = actor.buyer();
    const auto narrow = [&](store::Conditions& c) {
        if (location_id) c.add("m.location_id = " + c.bind(*location_id));
        if (operation) c.add("m.operation = " + c.bind(*operation));
    };
    std::vector<Value> params;
    const std::string skus = matching_skus_sql(sku_search(search), buyer.value_or(""), params);
    store::Conditions items(std::move(params));
    if (buyer) items.add("i.client_id = " + items.bind(*buyer));
    std::string item_sql = "SELECT i.id FROM stock_items i WHERE i.barcode IN (" + skus + ")" + items.and_all();
    // Starts from the item conditions' bound values so the item subquery's placeholders keep their
    // values.
    store::Conditions by_item(items.params());
    by_item.add("m.stock_item_id IN (" + item_sql + ")");
    narrow(by_item);

    store::Conditions by_reference;
    if (buyer) by_reference.add("m.client_id = " + by_reference.bind(*buyer));
    // Movements with no reference, such as most sales, never match by reference.
    by_reference.add("m.reference_key <> ''");
    // Lower-cases ASCII only, the same way the ledger fills reference_key when it writes, so the
    // prefix compares like with like.
    std::string key = trim(search);
    for (char& ch : key)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    by_reference.add_prefix("m.reference_key", key);
    narrow(by_reference);

    std::vector<std::int64_t> seqs;
    const std::string limit = " ORDER BY m.seq DESC LIMIT " + std::to_string(count);
    // Each of the two queries gives at most `count` numbers, the newest of its own matches.
    for (const auto* c : {&by_item, &by_reference})
        for (const auto& r : tx.query("SELECT m.seq AS seq FROM stock_movements m" + c->where() + limit, c->params()))
            seqs.push_back(r.integer("seq"));
    // A movement can match both ways, so duplicates are removed after sorting. For example, with
    // count 3, by item 9,7,5 and by reference 8,7 give 9,8,7,7,5, then 9,8,7,5, then 9,8,7.
    std::sort(seqs.begin(), seqs.end(), std::greater<>());
    seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
    if (static_cast<std::int64_t>(seqs.size()) > count) seqs.resize(static_cast<std::size_t>(count));
    return seqs;
}

}  // namespace

// Lists movements newest first. With a search, it pages over the numbers the search found; without
// one, it pages in SQL.
std::vector<Movement> activity_page(store::Tx& tx, const Actor& actor, const std::optional<std::string>& search,
                                    const std::optional<std::string>& operation,
                                    const std::optional<std::string>& location_id, std::int64_t limit,
                                    std::int64_t offset) {
    const std::int64_t rows = page_limit(limit), skip = page_offset(offset);
    // The operation filter is trimmed; the location id is passed as given.
    const std::optional<std::string> op = given(operation) ? std::optional(trim(*operation)) : std::nullopt;
    const std::optional<std::string> location = given(location_id) ? location_id : std::nullopt;
    store::Conditions c;
    if (given(search)) {
        // The matching movements' numbers first, then those of the page.
        const auto seqs = searched_movements(tx, actor, trim(*search), op, location, skip + rows);
        std::string list;
        for (std::size_t i = static_cast<std::size_t>(std::min<std::int64_t>(skip, static_cast<std::int64_t>(seqs.size())));
             i < seqs.size(); ++i)
            list += (list.empty() ? "" : ", ") + c.bind(seqs[i]);
        if (list.empty()) return {};
        c.add("m.seq IN (" + list + ")");
    }
    // Newest first through the (buyer, location, number) or (buyer, number) index: the columns a
    // filter fixes lead the order, so no planner walks every number looking for a quiet location.
    std::string order = "m.seq DESC";
    // With a search these filters were already applied inside searched_movements, and the IN list
    // alone selects the rows.
    if (!given(search)) {
        const auto buyer = actor.buyer();
        if (buyer) c.add("m.client_id = " + c.bind(*buyer));
        if (location) c.add("m.location_id = " + c.bind(*location));
        if (op) c.add("m.operation = " + c.bind(*op));
        // Every row shares the fixed buyer and location, so this order still gives newest first.
        if (buyer && location) order = "m.client_id DESC, m.location_id DESC, m.seq DESC";
        else if (buyer) order = "m.client_id DESC, m.seq DESC";
    }
    std::string sql = std::string(kMovementSelect) + c.where() + " ORDER BY " + order + " LIMIT " + std::to_string(rows);
    // No OFFSET after a search: the skip was already applied to the list of numbers.
    if (!given(search)) sql += " OFFSET " + std::to_string(skip);
    std::vector<Movement> out;
    for (const auto& r : tx.query(sql, c.params())) out.push_back(movement_from(r));
    return out;
}

// Counts shipments on their way, closed shipments with a variance, and items that are low or out
// of stock, for one buyer or, with none, for all.
AlertCounts alert_counts(store::Tx& tx, const Actor& actor, std::int64_t low_threshold) {
    const auto buyer = actor.buyer();
    AlertCounts a;
    {
        // Only shipments on their way, each with its stored totals.
        store::Conditions c;
        if (buyer) c.add("client_id = " + c.bind(*buyer));
        c.add("status IN (" + kDispatchedSql + ", " + kReceivingSql + ")");
        // A shipment expecting nothing is not counted as incoming.
        c.add("total_expected > 0");
        a.incoming_shipments = tx.query_one("SELECT count(*) AS n FROM shipments" + c.where(), c.params())->integer("n");
    }
    {
        store::Conditions c;
        if (buyer) c.add("client_id = " + c.bind(*buyer));
        c.add("status = " + status_sql(ShipmentStatus::Closed) + " AND (total_missing > 0 OR total_over > 0)");
        a.variance_shipments = tx.query_one("SELECT count(*) AS n FROM shipments" + c.where(), c.params())->integer("n");
    }
    // The items at each level, read through the (buyer, quantity) index of items not deleted.
    const auto items = [&](const std::string& level, std::vector<Value> level_params) {
        // The level's own values come first, so its ?1 is the low threshold, and the buyer is
        // bound after it.
        store::Conditions c(std::move(level_params));
        if (buyer) c.add("client_id = " + c.bind(*buyer));
        c.add("deleted_at IS NULL");
        c.add(level);
        return tx.query_one("SELECT count(*) AS n FROM stock_items" + c.where(), c.params())->integer("n");
    };
    // Items holding 1 up to the threshold count as low; with threshold 3, quantities 1, 2 and 3
    // count. A threshold below 1 makes this range empty. Items at 0 count only as out of stock.
    a.low_stock_skus = items("current_qty BETWEEN 1 AND ?1", {low_threshold});
    a.out_of_stock_skus = items("current_qty = 0", {});
    return a;
}

NoticePage notifications_page(store::Tx& tx, const Actor& actor, std::int64_t limit) {
    // Any role other than Owner reads the inventory notifications.
    const std::string audience = actor.role() == Role::Owner ? "owner" : "inventory";
    // The user id is bound first as ?1, the value the read-receipt join below uses.
    store::Conditions c({actor.user_id});
    if (const auto buyer = actor.buyer()) c.add("n.client_id = " + c.bind(*buyer));
    c.add("n.audience = " + c.bind(audience));
    const std::string mine =
        " FROM notifications n LEFT JOIN notification_reads r ON r.notification_id = n.id AND r.user_id = ?1" +
        c.where();
    NoticePage page;
    // A notification with no read record for this user has a null read_at and counts as unread.
    page.unread = tx.query_one("SELECT count(*) AS unread" + mine + " AND r.read_at IS NULL", c.params())
                      ->integer("unread");
    // The id breaks ties between notifications created at the same instant.
    for (const auto& r :
         tx.query("SELECT n.title AS title, n.message AS message, n.created_at AS created_at, r.read_at AS read_at" +
                      mine + " ORDER BY n.created_at DESC, n.id LIMIT " + std::to_string(page_limit(limit)),
                  c.params()))
        page.rows.push_back({r.text("title"), r.text("message"), r.text("created_at"), r.opt_text("read_at")});
    return page;
}

}  // namespace quenor::domain
