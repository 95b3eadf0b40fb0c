#include "cli/demo_activity.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/identity/identity.hpp"
#include "domain/identity/scanner.hpp"
#include "domain/inventory/receiving.hpp"
#include "domain/inventory/stock_ledger.hpp"
#include "domain/shipments/shipments.hpp"

namespace quenor::domain {

namespace {

constexpr int kDay = 24 * 60;  // minutes

// ---- When each step happened ----------------------------------------------------------------
// The service stamps every record with the moment it writes it. The demo's story happened over
// the past weeks, so after each step the demo moves that step's stamps back to the story's time.
// These backdating functions are the only writes the demo makes besides the domain's own.

// Instants counted back from the moment the demo runs, in whole minutes.
class StoryClock {
public:
    StoryClock() : now_(now_epoch()) {}
    std::string minutes_ago(int minutes) const { return iso_from_epoch(now_ - std::int64_t{minutes} * 60); }

private:
    std::int64_t now_;
};

void backdate_movement(store::Tx& tx, const std::string& event_id, const std::string& at) {
    move_movement_time(tx, event_id, at);
}

void backdate_dispatch(store::Tx& tx, const std::string& shipment_id, const std::string& at) {
    tx.exec("UPDATE shipments SET created_at = ?2, confirmed_at = ?2, dispatched_at = ?2 WHERE id = ?1",
            {shipment_id, at});
    tx.exec("UPDATE notifications SET created_at = ?2 WHERE shipment_id = ?1 AND kind = 'shipment_dispatched'",
            {shipment_id, at});
}

void backdate_receiving_start(store::Tx& tx, const std::string& shipment_id, const std::string& at) {
    tx.exec("UPDATE shipments SET receiving_started_at = ?2 WHERE id = ?1", {shipment_id, at});
}

void backdate_close(store::Tx& tx, const std::string& shipment_id, const std::string& at) {
    tx.exec("UPDATE shipments SET closed_at = ?2 WHERE id = ?1", {shipment_id, at});
    tx.exec("UPDATE notifications SET created_at = ?2 WHERE shipment_id = ?1 AND kind <> 'shipment_dispatched'",
            {shipment_id, at});
    tx.exec("UPDATE receiving_alerts SET created_at = ?2 WHERE shipment_id = ?1", {shipment_id, at});
}

// ---- Who does it -----------------------------------------------------------------------------

// A demo account signed in on one device as the page signs in: a sign-in session, the caller and
// buyer the service resolves for it, and (for the scanning desks) a scanner session.
struct Desk {
    Actor actor;
    std::string device_id, scanner_session_id;
};

Desk sign_in(store::Tx& tx, const std::string& email) {
    const std::string user_id = tx.query_one("SELECT id FROM users WHERE email = ?1", {email})->text("id");
    const std::string session_id = crypto::uuid_v4();
    // The record a password sign-in writes; sign_out() revokes it, so no token ever refers to it.
    tx.exec(
        "INSERT INTO auth_sessions(id, user_id, kind, amr_method, amr_at, created_at)"
        " VALUES (?1, ?2, 'password', 'password', ?3, ?4)",
        {session_id, user_id, now_epoch(), now_iso()});
    const Caller caller = load_caller(tx, user_id, session_id);
    Desk desk{Actor::of(caller, effective_single_buyer(tx, caller)), "demo-desk-" + email, ""};
    if (caller.role() == Role::InventoryManager || caller.role() == Role::SalesErp)
        desk.scanner_session_id = start_scanner_session(tx, desk.actor, desk.device_id, "Demo scanner", "demo").id;
    return desk;
}

void sign_out(store::Tx& tx, const Desk& desk) {
    if (!desk.scanner_session_id.empty()) finish_scanner_session(tx, desk.actor, desk.scanner_session_id);
    tx.exec("UPDATE auth_sessions SET revoked_at = ?2 WHERE id = ?1", {desk.actor.account.session_id, now_iso()});
}

// ---- What they handle ------------------------------------------------------------------------

struct Garment {
    const char* origin;
    const char* style;
    const char* colour;
    const char* size;
};

std::string barcode_of(store::Tx& tx, const std::string& client_id, const Garment& g) {
    auto r = tx.query_one(
        "SELECT k.barcode AS barcode FROM skus k JOIN styles st ON st.id = k.style_id"
        " WHERE k.client_id = ?1 AND st.origin_country = ?2 AND st.style_key = ?3 AND k.colour = ?4 AND k.size = ?5"
        " AND k.kind = 'production'",
        {client_id, std::string(g.origin), normalize_style(g.style), std::string(g.colour), std::string(g.size)});
    if (!r) throw std::logic_error(std::string("demo garment missing: ") + g.style + " " + g.colour + " " + g.size);
    return r->text("barcode");
}

struct Pieces {
    Garment garment;
    int count;
};

// Scans the garments into the buyer's open draft at the origin and confirms it.
Dispatch dispatch_shipment(store::Tx& tx, const Desk& desk, const char* origin, const std::vector<Pieces>& lines,
                           const std::string& at) {
    std::optional<std::string> draft;
    for (const auto& p : lines)
        draft = add_scanned(tx, desk.actor, draft, origin, barcode_of(tx, desk.actor.client_id, p.garment), p.count)
                    .shipment_id;
    Dispatch d = dispatch(tx, desk.actor, *draft);
    backdate_dispatch(tx, d.shipment_id, at);
    return d;
}

// One scan event through the ledger, as the page sends it, then moved back to its time.
void scan(store::Tx& tx, const Desk& desk, const std::string& operation, const std::string& barcode,
          const std::string& reference, const std::string& location_id, const std::string& at) {
    const ScanEvent e{crypto::uuid_v4(), barcode, *operation_delta(operation), operation, reference, location_id};
    record_scans(tx, desk.actor, desk.scanner_session_id, desk.device_id, {e});
    backdate_movement(tx, e.event_id, at);
}

// Receives the pieces of a confirmed shipment into a location, one scan a minute from `minutes_ago`.
void receive(store::Tx& tx, const Desk& desk, const StoryClock& clock, const Dispatch& shipment,
             const std::vector<Pieces>& pieces, const std::string& location_id, int minutes_ago) {
    const std::string first_scan = clock.minutes_ago(minutes_ago);
    for (const auto& p : pieces) {
        const std::string barcode = barcode_of(tx, desk.actor.client_id, p.garment);
        for (int i = 0; i < p.count; ++i)
            scan(tx, desk, "receive_shipment", barcode, shipment.reference, location_id,
                 clock.minutes_ago(minutes_ago--));
    }
    // The first piece moved the shipment to receiving, stamped with the moment it was written.
    backdate_receiving_start(tx, shipment.shipment_id, first_scan);
}

void close_receiving(store::Tx& tx, const Desk& desk, const StoryClock& clock, const Dispatch& shipment,
                     int minutes_ago) {
    close_shipment(tx, desk.actor, shipment.shipment_id);
    backdate_close(tx, shipment.shipment_id, clock.minutes_ago(minutes_ago));
}

// A new price list for one style, as an import of the registry would bring it.
void reprice_style(store::Tx& tx, const std::string& client_id, const char* origin, const char* code,
                   std::int64_t price_cents) {
    auto r = tx.query_one(
        "SELECT style_code, style_name, department, year, po_number, unit_cost_cents FROM styles"
        " WHERE client_id = ?1 AND origin_country = ?2 AND style_key = ?3",
        {client_id, std::string(origin), normalize_style(code)});
    StyleInput s;
    s.origin_country = origin;
    s.style_code = r->text("style_code");
    s.style_name = r->text("style_name");
    s.department = r->text("department");
    s.year = static_cast<int>(r->integer("year"));
    s.po_number = r->text("po_number");
    s.unit_price_cents = price_cents;
    s.unit_cost_cents = r->integer("unit_cost_cents");
    upsert_style(tx, client_id, s, "import");
}

// ---- The story -------------------------------------------------------------------------------

const Garment kBlackS{"Sri Lanka", "H26001", "Black", "S"}, kBlackM{"Sri Lanka", "H26001", "Black", "M"},
    kBlackL{"Sri Lanka", "H26001", "Black", "L"}, kNavyM{"Sri Lanka", "H26001", "Navy", "M"};
const Garment kNavy2M{"Sri Lanka", "H26002", "Navy", "M"}, kNavy2L{"Sri Lanka", "H26002", "Navy", "L"};
const Garment kWhiteS{"Sri Lanka", "H26003", "White", "S"}, kWhiteM{"Sri Lanka", "H26003", "White", "M"},
    kWhiteL{"Sri Lanka", "H26003", "White", "L"};
const Garment kBlack4S{"Sri Lanka", "H26004", "Black", "S"}, kBlack4M{"Sri Lanka", "H26004", "Black", "M"},
    kBlack4L{"Sri Lanka", "H26004", "Black", "L"}, kWhite5M{"Sri Lanka", "H26005", "White", "M"};
const Garment kGreyM{"Bangladesh", "MC010", "Heather Grey", "M"}, kGreyL{"Bangladesh", "MC010", "Heather Grey", "L"},
    kGreyXL{"Bangladesh", "MC010", "Heather Grey", "XL"};
const Garment kWineS{"Sri Lanka", "H26018", "Wine", "S"}, kWineM{"Sri Lanka", "H26018", "Wine", "M"};

struct SaleStep {
    int minutes_ago;
    const char* operation;
    Garment garment;
    std::string location_id, reference;
};

// A month of sales and returns, oldest first: 36 sales cycling over six garments at the store
// and online, six more today, three of the four Navy tees at the store (leaving one: low stock)
// and five returns.
std::vector<SaleStep> sales_month(const std::string& store, const std::string& warehouse) {
    // Six garments sold in turn: the White tees at the store's till, the Black tees online from the warehouse.
    const std::pair<Garment, bool> shelves[] = {{kWhiteM, false}, {kBlackM, true},  {kWhiteS, false},
                                                {kBlackS, true},  {kWhiteL, false}, {kBlackL, true}};
    std::vector<SaleStep> out;
    for (int k = 0; k < 36; ++k) {
        const auto& [garment, online] = shelves[k % 6];
        const int day = 29 - (k * 29) / 35;
        out.push_back({day * kDay + 30 + (k * 37) % 360, online ? "online_sale" : "retail_sale", garment,
                       online ? warehouse : store, online ? "NL-WEB-" + std::to_string(1001 + k) : ""});
    }
    // Today: three sales at the store's till, and online orders and a return at the warehouse, where
    // the terminal opens, so that its figures show today's trade.
    for (const auto& [minutes, garment] : {std::pair{90, kWhiteS}, {60, kWhiteL}, {40, kWhiteM}})
        out.push_back({minutes, "retail_sale", garment, store, ""});
    out.push_back({150, "online_sale", kBlackM, warehouse, "NL-WEB-1037"});
    out.push_back({75, "online_return", kBlackL, warehouse, "NL-WEB-1036"});
    out.push_back({20, "online_sale", kBlackS, warehouse, "NL-WEB-1038"});
    for (int day : {20, 11, 5}) out.push_back({day * kDay + 200, "retail_sale", kNavyM, store, ""});
    for (int day : {18, 7}) out.push_back({day * kDay + 100, "retail_return", kWhiteM, store, ""});
    out.push_back({13 * kDay + 50, "online_return", kBlackM, warehouse, "NL-WEB-1002"});
    out.push_back({3 * kDay + 50, "online_return", kBlackM, warehouse, "NL-WEB-1026"});
    std::stable_sort(out.begin(), out.end(),
                     [](const SaleStep& a, const SaleStep& b) { return a.minutes_ago > b.minutes_ago; });
    return out;
}

std::string location_id_named(store::Tx& tx, const std::string& name) {
    return tx.query_one("SELECT id FROM locations WHERE name = ?1", {name})->text("id");
}

}  // namespace

void seed_demo_activity(store::Tx& tx) {
    const StoryClock clock;
    const std::string warehouse = location_id_named(tx, "Northline Toronto Warehouse");
    const std::string store = location_id_named(tx, "Northline Queen Street Store");
    const Desk shipping = sign_in(tx, "shipment@quenor.example");
    const Desk receiving = sign_in(tx, "inventory@quenor.example");
    const Desk sales = sign_in(tx, "sales@quenor.example");
    const std::string nla = shipping.actor.client_id;

    // Four shipments from the origins, confirmed in this order (so their references count up).
    const Dispatch basics = dispatch_shipment(tx, shipping, "Sri Lanka",
                                              {{kBlackS, 12}, {kBlackM, 12}, {kBlackL, 12}, {kNavy2M, 8}, {kNavy2L, 8}},
                                              clock.minutes_ago(40 * kDay));
    const Dispatch whites =
        dispatch_shipment(tx, shipping, "Sri Lanka", {{kWhiteS, 12}, {kWhiteM, 12}, {kWhiteL, 12}, {kNavyM, 4}},
                          clock.minutes_ago(36 * kDay));
    const Dispatch autumn =
        dispatch_shipment(tx, shipping, "Sri Lanka", {{kBlack4S, 6}, {kBlack4M, 6}, {kBlack4L, 6}, {kWhite5M, 6}},
                          clock.minutes_ago(4 * kDay));
    // The last is still on its way: nothing of it is received.
    dispatch_shipment(tx, shipping, "Bangladesh", {{kGreyM, 12}, {kGreyL, 12}, {kGreyXL, 12}},
                      clock.minutes_ago(1 * kDay));

    // The first went to the warehouse with one Navy M packed as an L: closed with a size swap.
    receive(tx, receiving, clock, basics, {{kBlackS, 12}, {kBlackM, 12}, {kBlackL, 12}, {kNavy2M, 7}, {kNavy2L, 9}},
            warehouse, 37 * kDay);
    close_receiving(tx, receiving, clock, basics, 37 * kDay - 120);
    // The second went to the store in full.
    receive(tx, receiving, clock, whites, {{kWhiteS, 12}, {kWhiteM, 12}, {kWhiteL, 12}, {kNavyM, 4}}, store, 34 * kDay);
    close_receiving(tx, receiving, clock, whites, 34 * kDay - 60);

    // A month of trade; halfway through, the White tee is marked down, and this morning the
    // warehouse started receiving the third shipment.
    bool marked_down = false, autumn_started = false;
    for (const SaleStep& step : sales_month(store, warehouse)) {
        if (!marked_down && step.minutes_ago < 15 * kDay) {
            reprice_style(tx, nla, "Sri Lanka", "H26003", 3999);
            marked_down = true;
        }
        if (!autumn_started && step.minutes_ago < 180) {
            receive(tx, receiving, clock, autumn, {{kBlack4S, 6}, {kBlack4M, 4}}, warehouse, 180);
            autumn_started = true;
        }
        scan(tx, sales, step.operation, barcode_of(tx, nla, step.garment), step.reference, step.location_id,
             clock.minutes_ago(step.minutes_ago));
    }

    // Today's open draft at the origin, still being built.
    std::optional<std::string> draft;
    for (const auto& p : std::vector<Pieces>{{kWineS, 5}, {kWineM, 5}})
        draft =
            add_scanned(tx, shipping.actor, draft, "Sri Lanka", barcode_of(tx, nla, p.garment), p.count).shipment_id;

    for (const Desk* d : {&shipping, &receiving, &sales}) sign_out(tx, *d);
}

}  // namespace quenor::domain
