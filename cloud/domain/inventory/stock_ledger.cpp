#include "domain/inventory/stock_ledger.hpp"

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/metrics.hpp"
#include "core/text.hpp"
#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/sku_listing.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/identity/scanner.hpp"
#include "domain/inventory/inventory_messages.hpp"
#include "domain/inventory/receiving.hpp"
#include "domain/inventory/sales_rollup.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"

namespace quenor::domain {

using store::nullable;
using store::Value;

const char* const kMovementSelect =
    "SELECT m.id AS id, coalesce(m.event_id, '') AS event_id, m.operation AS operation,"
    " m.quantity_change AS quantity_change, m.quantity_after AS quantity_after, m.reference AS reference,"
    " m.scanned_at AS scanned_at, coalesce(nullif(u.display_name, ''), u.email, '') AS scanned_by_label,"
    " st.style_code AS style_code, k.colour AS colour, k.size AS size, m.barcode AS barcode,"
    " m.location_id AS location_id, coalesce(l.name, '') AS location "
    "FROM stock_movements m JOIN skus k ON k.barcode = m.barcode JOIN styles st ON st.id = k.style_id"
    " LEFT JOIN users u ON u.id = m.user_id LEFT JOIN locations l ON l.id = m.location_id ";

Movement movement_from(const store::Row& r) {
    Movement m;
    m.event_id = r.text("event_id");
    m.operation = r.text("operation");
    m.reference = r.text("reference");
    m.scanned_at = r.text("scanned_at");
    m.scanned_by_label = r.text("scanned_by_label");
    m.style_code = r.text("style_code");
    m.colour = r.text("colour");
    m.size = r.text("size");
    m.barcode = r.text("barcode");
    m.location_id = r.text("location_id");
    m.location = r.text("location");
    m.quantity_change = r.integer("quantity_change");
    m.quantity_after = r.integer("quantity_after");
    return m;
}

std::optional<int> operation_delta(const std::string& operation) {
    if (operation == "retail_sale" || operation == "online_sale") return -1;
    if (operation == "receive_shipment" || operation == "retail_return" || operation == "online_return") return 1;
    return std::nullopt;
}

void check_ledger(store::Tx& tx, const std::string& item_id, std::int64_t change, std::int64_t after) {
    auto r = tx.query_one(
        "SELECT i.current_qty AS qty, i.barcode AS barcode,"
        " (SELECT m.quantity_after FROM stock_movements m WHERE m.stock_item_id = i.id"
        "  ORDER BY m.seq DESC LIMIT 1 OFFSET 1) AS before "
        "FROM stock_items i WHERE i.id = ?1",
        {item_id});
    if (!r || r->integer("qty") != after || r->opt_integer("before").value_or(0) + change != after)
        throw error(ErrorKind::Internal, msg::kLedgerMismatch, {{"barcode", r ? r->text("barcode") : ""}});
}

namespace {

bool is_online(const std::string& op) { return op == "online_sale" || op == "online_return"; }

// Inventory managers and group staff receive; sales staff sell and take back.
bool may_record(Role role, const std::string& op) {
    if (op == "receive_shipment") return role == Role::InventoryManager || role == Role::Group;
    return role == Role::SalesErp;
}

struct Location {
    std::string id, name;
};

// The event's location: one of the buyer's stock locations, else the buyer's default one.
Location stock_location(store::Tx& tx, const Actor& actor, const std::optional<std::string>& location_id) {
    constexpr const char* kStockSite = " AND active = 1 AND type NOT IN ('shipping_facility', 'fabric_store')";
    if (location_id && !trim(*location_id).empty()) {
        auto r =
            tx.query_one(std::string("SELECT id, name FROM locations WHERE id = ?1 AND client_id = ?2") + kStockSite,
                         {*location_id, actor.client_id});
        if (!r) throw refused(msg::kLocationNotAllowed);
        return {r->text("id"), r->text("name")};
    }
    auto r =
        tx.query_one(std::string("SELECT id, name FROM locations WHERE client_id = ?1 AND is_default = 1") + kStockSite,
                     {actor.client_id});
    if (!r) throw refused(msg::kChooseLocation);
    return {r->text("id"), r->text("name")};
}

struct Sku {
    std::string barcode, colour;
    std::optional<std::string> colour_slot_id;
    std::optional<std::int64_t> price, cost;  // the sale price and unit cost today
};

Sku buyer_production_sku(store::Tx& tx, const Actor& actor, const std::string& barcode) {
    auto r = tx.query_one(
        "SELECT k.barcode AS barcode, k.colour AS colour, k.colour_slot_id AS colour_slot_id,"
        " coalesce(k.unit_price_cents, st.unit_price_cents) AS price,"
        " coalesce(k.unit_cost_cents, st.unit_cost_cents) AS cost "
        "FROM skus k JOIN styles st ON st.id = k.style_id "
        "WHERE k.barcode = ?1 AND k.client_id = ?2 AND k.kind = 'production'",
        {barcode, actor.client_id});
    if (!r) {
        // A sample of this buyer is registered too, but samples never become stock: say so.
        if (tx.query_one("SELECT 1 FROM skus WHERE barcode = ?1 AND client_id = ?2 AND kind = 'sample'",
                         {barcode, actor.client_id}))
            throw refused(msg::kSampleNotStock, {{"barcode", barcode}});
        throw refused(msg::kUnknownSku, {{"barcode", barcode}});
    }
    return {r->text("barcode"), r->text("colour"), r->opt_text("colour_slot_id"), r->opt_integer("price"),
            r->opt_integer("cost")};
}

struct Item {
    std::string id;
    std::int64_t qty = 0;
    bool deleted = false;
};

std::string sku_size(store::Tx& tx, const std::string& barcode) {
    auto r = tx.query_one("SELECT size FROM skus WHERE barcode = ?1", {barcode});
    return r ? r->text("size") : "";
}

// The SKU's unit cost today (its own, else its style's).
std::optional<std::int64_t> unit_cost_now(store::Tx& tx, const std::string& barcode) {
    auto r = tx.query_one(
        "SELECT coalesce(k.unit_cost_cents, st.unit_cost_cents) AS cost FROM skus k JOIN styles st ON st.id = k.style_id"
        " WHERE k.barcode = ?1",
        {barcode});
    return r ? r->opt_integer("cost") : std::nullopt;
}

// The pieces on hand at a location and their value at today's cost, kept with every movement.
void count_on_hand(store::Tx& tx, const std::string& client_id, const std::string& location_id, std::int64_t change,
                   std::optional<std::int64_t> unit_cost) {
    if (change == 0) return;
    tx.exec(
        "INSERT INTO stock_levels(client_id, location_id, on_hand, cost_value_cents) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT(client_id, location_id) DO UPDATE SET on_hand = stock_levels.on_hand + excluded.on_hand,"
        " cost_value_cents = stock_levels.cost_value_cents + excluded.cost_value_cents",
        {client_id, location_id, change, change * unit_cost.value_or(0)});
}

// The item, locked for this transaction (a concurrent scan of it waits until this one ends).
std::optional<Item> find_item(store::Tx& tx, const std::string& client_id, const std::string& barcode,
                              const std::string& location_id) {
    auto r = tx.query_one(
        std::string("SELECT id, current_qty, deleted_at FROM stock_items WHERE client_id = ?1 AND barcode = ?2"
                    " AND location_id = ?3") +
            tx.for_update(),
        {client_id, barcode, location_id});
    if (!r) return std::nullopt;
    return Item{r->text("id"), r->integer("current_qty"), !r->is_null("deleted_at")};
}

// The item a piece comes into: made when the SKU was never stocked here, brought back when it was
// deleted (either way the buyer's overview lists the SKU from now on). The item carries its SKU's
// place in the stock page's order (style key, colour, size rank). Two devices making the same
// item at once make it once (the unique index), and the second waits for the first.
Item item_for_incoming(store::Tx& tx, const Actor& actor, const std::string& barcode, const std::string& location_id) {
    auto it = find_item(tx, actor.client_id, barcode, location_id);
    if (!it) {
        const std::string now = now_iso();
        tx.exec(
            "INSERT INTO stock_items(id, client_id, barcode, location_id, style_key, colour, size_rank, created_at,"
            " updated_at) SELECT ?1, ?2, ?3, ?4, st.style_key, k.colour, ?5, ?6, ?6"
            " FROM skus k JOIN styles st ON st.id = k.style_id WHERE k.barcode = ?3"
            " ON CONFLICT(client_id, barcode, location_id) DO NOTHING",
            {crypto::uuid_v4(), actor.client_id, barcode, location_id, std::int64_t{size_rank(sku_size(tx, barcode))},
             now});
        it = find_item(tx, actor.client_id, barcode, location_id);
        if (!it) throw error(ErrorKind::Internal, msg::kInternal);
        approve_sku(tx, barcode);
    }
    if (it->deleted) {
        tx.exec("UPDATE stock_items SET deleted_at = NULL, deleted_reason = NULL WHERE id = ?1", {it->id});
        approve_sku(tx, barcode);
    }
    return *it;
}

// The counter column a scan operation adds one to, besides current_qty.
const char* counter_column(const std::string& op) {
    if (op == "receive_shipment") return "received";
    if (op == "retail_sale") return "retail_sold";
    if (op == "online_sale") return "online_sold";
    return "returned";
}

struct NewMovement {
    std::optional<std::string> event_id;
    std::string item_id, client_id, location_id, barcode, operation, reference;
    std::int64_t change = 0, after = 0;
    std::optional<std::string> reason, shipment_id, session_id, device_id, matched_sale_id;
    std::optional<std::int64_t> price, cost;
};

bool is_return(const std::string& op) { return op == "retail_return" || op == "online_return"; }

// A return reverses the latest earlier sale of its SKU by the buyer that no return has matched
// yet, at the return's location first, then at any: it takes that sale's price and cost, so a
// sale and its return net to nothing whatever the price list did in between. The SKU's current
// price and cost only when no such sale exists.
void price_return(store::Tx& tx, const Actor& actor, const Sku& sku, const std::optional<Item>& here, NewMovement& m) {
    static const std::string unmatched_sale =
        "SELECT s.id AS id, s.unit_price_cents AS price, s.unit_cost_cents AS cost FROM stock_movements s"
        " WHERE s.operation IN ('retail_sale', 'online_sale')"
        " AND NOT EXISTS (SELECT 1 FROM stock_movements r WHERE r.matched_sale_id = s.id) AND ";
    std::optional<store::Row> sale;
    if (here) sale = tx.query_one(unmatched_sale + "s.stock_item_id = ?1 ORDER BY s.seq DESC LIMIT 1", {here->id});
    if (!sale)
        sale = tx.query_one(unmatched_sale + "s.client_id = ?1 AND s.barcode = ?2 ORDER BY s.seq DESC LIMIT 1",
                            {actor.client_id, sku.barcode});
    if (!sale) {
        m.price = sku.price, m.cost = sku.cost;
        return;
    }
    m.matched_sale_id = sale->text("id");
    m.price = sale->opt_integer("price"), m.cost = sale->opt_integer("cost");
}

// The next movement number: higher than every number given before, from no row that concurrent
// movements update (see migration 0008). The highest base, should a copy have left two rows.
std::int64_t next_movement_seq(store::Tx& tx) {
    const std::int64_t base = tx.query_one("SELECT max(base) AS base FROM stock_movement_serial_base")->integer("base");
    return base + tx.query_one("INSERT INTO stock_movement_serials DEFAULT VALUES RETURNING n")->integer("n");
}

// Writes the movement and counts it where pages read it: the pieces on hand at its location and,
// for a sale or a return, the day's and the quarter hour's sales. Answers the movement's id.
std::string write_movement(store::Tx& tx, const Actor& actor, const NewMovement& m,
                           std::optional<std::int64_t> unit_cost_now) {
    const std::string id = crypto::uuid_v4(), at = now_iso();
    // An event id recorded by a concurrent transaction since this one looked (possible where
    // locking writes do not see each other, on PostgreSQL) runs this one again, which then
    // answers that first record.
    if (!tx.query_one(
            "INSERT INTO stock_movements(id, seq, event_id, stock_item_id, client_id, location_id, barcode, operation,"
            " quantity_change, quantity_after, reference, reason, shipment_id, scanner_session_id, device_id, user_id,"
            " unit_price_cents, unit_cost_cents, scanned_at, reference_key, matched_sale_id)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)"
            " ON CONFLICT DO NOTHING RETURNING id",
            {id, next_movement_seq(tx), store::opt(m.event_id), m.item_id, m.client_id, m.location_id, m.barcode,
             m.operation, m.change, m.after, m.reference, store::opt(m.reason), store::opt(m.shipment_id),
             store::opt(m.session_id), store::opt(m.device_id), nullable(actor.user_id), store::opt(m.price),
             store::opt(m.cost), at, lower_ascii(m.reference), store::opt(m.matched_sale_id)}))
        throw store::TransientError("scan event " + m.event_id.value_or("") + " was recorded by a concurrent call");
    tx.on_commit([operation = m.operation] { metrics::stock_movement_recorded(operation); });
    count_on_hand(tx, m.client_id, m.location_id, m.change, unit_cost_now);
    if (is_sales_operation(m.operation))
        count_sale(tx, m.client_id, m.location_id, at, m.change, m.price, m.cost);
    return id;
}

Movement read_movement(store::Tx& tx, const std::string& where, const std::string& key) {
    auto r = tx.query_one(std::string(kMovementSelect) + where, {key});
    if (!r) throw error(ErrorKind::Internal, msg::kInternal);
    return movement_from(*r);
}

// The checks of one event that need no stock: operation and who may send it, delta, barcode, reference.
std::string checked_barcode(const Actor& actor, const ScanEvent& e) {
    const auto delta = operation_delta(e.operation);
    if (!delta) throw refused(msg::kUnknownOperation, {{"operation", e.operation}});
    if (!may_record(actor.role(), e.operation)) throw refused(msg::kOperationNotAllowed, {{"operation", e.operation}});
    if (e.delta != *delta)
        throw refused(msg::kDeltaInvalid, {{"operation", e.operation}, {"delta", *delta > 0 ? "+1" : "-1"}});
    auto barcode = normalize_barcode(e.barcode);
    if (!barcode) throw refused(msg::kInvalidBarcode);
    if (is_online(e.operation) && trim(e.reference).empty()) throw refused(msg::kOnlineReferenceRequired);
    // As for every text argument: a control character would be stored and shown everywhere.
    if (has_control_character(e.reference)) throw bad_request(msg::kArgumentControl, {{"field", "reference"}});
    return *barcode;
}

Movement record_one(store::Tx& tx, const Actor& actor, const std::string& session_id, const std::string& device_id,
                    const ScanEvent& e, ReceivedPieces& received) {
    if (trim(e.event_id).empty() || e.operation.empty()) throw refused(msg::kScanEventMalformed);
    if (auto first = tx.query_one("SELECT user_id FROM stock_movements WHERE event_id = ?1", {e.event_id})) {
        // A resend: answer the first record; another account's id is not ours to show.
        if (first->text("user_id") != actor.user_id) throw refused(msg::kEventIdTaken, {{"event_id", e.event_id}});
        return read_movement(tx, "WHERE m.event_id = ?1", e.event_id);
    }
    const std::string barcode = checked_barcode(actor, e);
    const Sku sku = buyer_production_sku(tx, actor, barcode);
    const Location loc = stock_location(tx, actor, e.location_id);
    const std::string reference = trim(e.reference);

    NewMovement m;
    m.event_id = e.event_id;
    m.client_id = actor.client_id;
    m.location_id = loc.id;
    m.barcode = barcode;
    m.operation = e.operation;
    m.reference = reference;
    m.change = e.delta;
    m.session_id = session_id;
    m.device_id = device_id;
    Item item;
    if (e.delta < 0) {
        auto found = find_item(tx, actor.client_id, barcode, loc.id);
        if (!found || found->deleted || found->qty < 1)
            throw refused(msg::kNoStockOnHand, {{"barcode", barcode}, {"location", loc.name}});
        item = *found;
        m.price = sku.price, m.cost = sku.cost;
    } else {
        if (e.operation == "receive_shipment")
            m.shipment_id = receive_piece(tx, actor, reference, sku.barcode, sku.colour, sku.colour_slot_id, received);
        else if (is_return(e.operation))
            price_return(tx, actor, sku, find_item(tx, actor.client_id, barcode, loc.id), m);
        item = item_for_incoming(tx, actor, barcode, loc.id);
    }
    m.item_id = item.id;
    m.after = item.qty + e.delta;
    tx.exec(std::string("UPDATE stock_items SET current_qty = current_qty + ?2, ") + counter_column(e.operation) +
                " = " + counter_column(e.operation) + " + 1, updated_at = ?3 WHERE id = ?1",
            {item.id, e.delta, now_iso()});
    const std::string id = write_movement(tx, actor, m, sku.cost);
    check_ledger(tx, item.id, m.change, m.after);
    return read_movement(tx, "WHERE m.id = ?1", id);
}

struct ManagedItem {
    std::string id, location_id, barcode;
    std::int64_t qty = 0;
};

ManagedItem managed_item(store::Tx& tx, const Actor& actor, const std::string& item_id) {
    auto r = tx.query_one(
        std::string("SELECT id, location_id, barcode, current_qty FROM stock_items WHERE id = ?1 AND client_id = ?2"
                    " AND deleted_at IS NULL") +
            tx.for_update(),
        {item_id, actor.client_id});
    if (!r) throw refused(msg::kStockItemNotFound);
    return {r->text("id"), r->text("location_id"), r->text("barcode"), r->integer("current_qty")};
}

std::string checked_reason(const std::string& reason) {
    std::string r = trim(reason);
    if (r.size() < 3) throw refused(msg::kReasonRequired);
    return r;
}

NewMovement correction(const Actor& actor, const ManagedItem& item, std::string operation, std::int64_t after,
                       const std::string& reason, const std::string& device_id) {
    NewMovement m;
    m.item_id = item.id;
    m.client_id = actor.client_id;
    m.location_id = item.location_id;
    m.barcode = item.barcode;
    m.operation = std::move(operation);
    m.reference = reason;
    m.reason = reason;
    m.change = after - item.qty;
    m.after = after;
    if (!trim(device_id).empty()) m.device_id = device_id;
    return m;
}

}  // namespace

std::vector<Movement> record_scans(store::Tx& tx, const Actor& actor, const std::string& scanner_session_id,
                                   const std::string& device_id, const std::vector<ScanEvent>& events) {
    require_open_scanner_session(tx, actor, scanner_session_id);
    if (events.empty()) throw refused(msg::kScanBatchEmpty);
    if (events.size() > kMaxScanBatch) throw refused(msg::kScanBatchTooLarge, {{"max", std::to_string(kMaxScanBatch)}});
    std::vector<Movement> out;
    out.reserve(events.size());
    ReceivedPieces received;
    for (const auto& e : events) out.push_back(record_one(tx, actor, scanner_session_id, device_id, e, received));
    // Last: the received shipments' rows stay unlocked while the events are recorded.
    count_received_pieces(tx, received);
    return out;
}

void move_movement_time(store::Tx& tx, const std::string& event_id, const std::string& at) {
    auto m = tx.query_one(
        "SELECT client_id, location_id, operation, quantity_change, unit_price_cents, unit_cost_cents, scanned_at"
        " FROM stock_movements WHERE event_id = ?1",
        {event_id});
    if (!m) return;
    tx.exec("UPDATE stock_movements SET scanned_at = ?2 WHERE event_id = ?1", {event_id, at});
    if (!is_sales_operation(m->text("operation"))) return;
    const auto count = [&](const std::string& when, int sign) {
        count_sale(tx, m->text("client_id"), m->text("location_id"), when, m->integer("quantity_change"),
                   m->opt_integer("unit_price_cents"), m->opt_integer("unit_cost_cents"), sign);
    };
    count(m->text("scanned_at"), -1);
    count(at, 1);
}

void adjust_item(store::Tx& tx, const Actor& actor, const std::string& item_id,
                 const std::optional<std::string>& location_id, std::int64_t new_qty, const std::string& reason,
                 const std::string& device_id) {
    if (new_qty < 0) throw refused(msg::kStockBelowZero);
    if (new_qty > kMaxStockQuantity) throw refused(msg::kStockTooLarge);
    const std::string why = checked_reason(reason);
    const ManagedItem item = managed_item(tx, actor, item_id);
    if (location_id && !location_id->empty() && *location_id != item.location_id)
        throw refused(msg::kItemNotAtLocation);
    const NewMovement m = correction(actor, item, "stock_adjustment", new_qty, why, device_id);
    write_movement(tx, actor, m, unit_cost_now(tx, item.barcode));
    tx.exec("UPDATE stock_items SET current_qty = ?2, updated_at = ?3 WHERE id = ?1", {item.id, new_qty, now_iso()});
    check_ledger(tx, item.id, m.change, m.after);
}

void delete_item(store::Tx& tx, const Actor& actor, const std::string& item_id, const std::string& reason,
                 const std::string& device_id) {
    const std::string why = checked_reason(reason);
    const ManagedItem item = managed_item(tx, actor, item_id);
    const NewMovement m = correction(actor, item, "stock_delete", 0, why, device_id);
    write_movement(tx, actor, m, unit_cost_now(tx, item.barcode));
    const std::string now = now_iso();
    tx.exec(
        "UPDATE stock_items SET current_qty = 0, deleted_at = ?2, deleted_reason = ?3, updated_at = ?2 WHERE id = ?1",
        {item.id, now, why});
    check_ledger(tx, item.id, m.change, m.after);
    reconsider_sku(tx, item.barcode);
}

}  // namespace quenor::domain
