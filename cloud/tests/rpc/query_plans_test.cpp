// The page's calls keep their cost however long the history grows: every statement they run is
// recorded (the handlers run in this process, through the registry, on the test's database) and
// its plan read back with the same parameters. No plan may read the whole of stock_movements,
// shipment_lines, fabric_rolls or stock_items: on SQLite no "SCAN" of them, nor a "SEARCH" that
// narrows them to a buyer (or a buyer's location) only, as a guarded filter does (an index walked
// in the statement's own order and stopped by its LIMIT excepted); on PostgreSQL, with sequential
// scans priced out so that only a missing index leaves one, no "Seq Scan" and no index read
// without a condition outside such a walk (asked again with bitmap scans only, which always read
// through a condition, since on tables this small the planner may prefer walking a whole index).
#include <gtest/gtest.h>
#include <regex>
#include <set>

#include "core/crypto.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/origins.hpp"
#include "rpc/registry.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

const std::set<std::string> kLongTables = {"stock_movements", "shipment_lines", "fabric_rolls", "stock_items"};

struct Statement {
    std::string sql;
    std::vector<store::Value> params;
};

// A connection that keeps every statement it runs.
class RecordingConnection final : public store::Connection {
public:
    RecordingConnection(store::Connection& inner, std::vector<Statement>& log) : inner_(inner), log_(log) {}
    store::Engine engine() const override { return inner_.engine(); }
    void exec_script(const std::string& sql) override { inner_.exec_script(sql); }
    store::Result run(const std::string& sql, const std::vector<store::Value>& params) override {
        log_.push_back({sql, params});
        return inner_.run(sql, params);
    }
    void begin(store::TxMode mode) override { inner_.begin(mode); }
    void commit() override { inner_.commit(); }
    void rollback() override { inner_.rollback(); }
    bool usable() const override { return inner_.usable(); }

private:
    store::Connection& inner_;
    std::vector<Statement>& log_;
};

// The account and session a token was issued for.
std::pair<std::string, std::string> claims_of(const std::string& token) {
    const auto first = token.find('.'), second = token.find('.', first + 1);
    std::string payload;
    EXPECT_TRUE(crypto::base64url_decode(token.substr(first + 1, second - first - 1), payload));
    const json claims = json::parse(payload);
    return {claims.value("sub", ""), claims.value("session_id", "")};
}

// The tables (and their aliases) a statement names among the long ones.
std::map<std::string, std::string> long_tables_named(const std::string& sql) {
    std::map<std::string, std::string> names;  // name or alias -> table
    static const std::regex named(
        R"(\b(stock_movements|shipment_lines|fabric_rolls|stock_items)\b(?:\s+(?:AS\s+)?([a-z][a-z0-9_]*))?)",
        std::regex::icase);
    static const std::set<std::string> not_aliases = {"where", "set",   "on",     "join",   "left",  "cross", "group",
                                                      "order", "limit", "values", "select", "using", "inner", "union"};
    for (std::sregex_iterator it(sql.begin(), sql.end(), named), end; it != end; ++it) {
        names[(*it)[1]] = (*it)[1];
        const std::string alias = (*it)[2];
        if (!alias.empty() && !not_aliases.count(alias)) names[alias] = (*it)[1];
    }
    return names;
}

bool has_limit(const std::string& sql) { return sql.find(" LIMIT ") != std::string::npos; }

// What reads a long table whole in SQLite's plan of the statement, or "".
std::string sqlite_full_read(store::Tx& tx, const Statement& s) {
    const auto names = long_tables_named(s.sql);
    if (names.empty()) return "";
    const auto plan = tx.query("EXPLAIN QUERY PLAN " + s.sql, s.params);
    bool sorts = false;
    for (const auto& row : plan)
        sorts = sorts || row.text("detail").find("TEMP B-TREE FOR ORDER BY") != std::string::npos;
    // A buyer's (or a buyer's location's) every row, as a filter its index cannot use leaves it.
    static const std::regex whole_buyer(R"(\((client_id=\?)( AND location_id=\?)?\)$)");
    for (const auto& row : plan) {
        const std::string detail = row.text("detail");
        const bool scan = detail.rfind("SCAN ", 0) == 0, search = detail.rfind("SEARCH ", 0) == 0;
        if (!scan && !search) continue;
        const std::size_t at = scan ? 5 : 7;
        const std::string what = detail.substr(at, detail.find(' ', at) - at);
        if (!names.count(what)) continue;
        if (search && !std::regex_search(detail, whole_buyer)) continue;
        // An index walked in the statement's order and stopped at its page reads the page only.
        const bool ordered_walk = detail.find(" USING ") != std::string::npos && has_limit(s.sql) && !sorts;
        if (!ordered_walk) return detail;
    }
    return "";
}

// What reads a long table whole in PostgreSQL's plan node (and those under it), or "".
std::string postgres_full_read(const json& node, bool under_limit) {
    const std::string type = node.value("Node Type", "");
    const std::string table = node.value("Relation Name", "");
    if (kLongTables.count(table)) {
        if (type == "Seq Scan") return "Seq Scan on " + table;
        if ((type == "Index Scan" || type == "Index Only Scan") && !node.contains("Index Cond") && !under_limit)
            return type + " of " + node.value("Index Name", "") + " on " + table + " without a condition";
    }
    const bool limit = under_limit || type == "Limit";
    if (node.contains("Plans"))
        for (const auto& child : node["Plans"])
            if (auto found = postgres_full_read(child, limit); !found.empty()) return found;
    return "";
}

std::string postgres_plan_full_read(store::Tx& tx, const Statement& s) {
    const auto plan = tx.query("EXPLAIN (FORMAT JSON) " + s.sql, s.params);
    return postgres_full_read(json::parse(plan.at(0).text("QUERY PLAN")).at(0).at("Plan"), false);
}

// On tables this small the planner may walk a whole index rather than seek in another; whether an
// index with a condition serves the statement is asked again with only bitmap scans allowed
// (which always read through a condition): a missing one then shows as a sequential scan.
std::string postgres_full_read(store::Connection& c, store::Tx& tx, const Statement& s) {
    if (long_tables_named(s.sql).empty()) return "";
    const std::string found = postgres_plan_full_read(tx, s);
    if (found.find("without a condition") == std::string::npos) return found;
    c.exec_script("SET enable_indexscan = off; SET enable_indexonlyscan = off");
    const std::string again = postgres_plan_full_read(tx, s);
    c.exec_script("RESET enable_indexscan; RESET enable_indexonlyscan");
    return again;
}

class QueryPlans : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        registry.emplace();
        rpc::register_all(*registry);
        tee = seed_style("H26002", {2, 3}, 2400, 950);
        shirt = seed_style("H26003", {3}, 3900, 1400);
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        store_a = tx.query_one("SELECT id FROM locations WHERE client_id = ?1 AND type = 'retail_store'", {w.buyer_a})
                      ->text("id");
        fabric_store = tx.query_one("SELECT id FROM locations WHERE type = 'fabric_store'")->text("id");
    }

    std::vector<std::string> seed_style(const std::string& code, std::vector<int> sizes, long long price,
                                        long long cost) {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        domain::StyleInput input{"Sri Lanka", code, "Style " + code, "Knit", 2026, "PO-" + code, price, cost};
        domain::upsert_style(tx, w.buyer_a, input, "import");
        domain::save_colour(tx, domain::Actor{w.buyer_a, "", {}}, domain::require_origin("Sri Lanka"), code, "Light Blue",
                            1);
        auto barcodes = domain::ensure_style_skus(tx, w.buyer_a, "Sri Lanka", code, sizes);
        tx.commit();
        return barcodes;
    }

    // Runs a function as the page calls it, recording its statements (its after-commit step too).
    json call(Role role, const std::string& name, const json& body) {
        const rpc::Function* f = registry->find(name);
        EXPECT_NE(f, nullptr) << name;
        if (!f) return nullptr;
        const auto [user_id, session_id] = claims_of(w.token(role));
        auto lease = cloud.db().connection();
        RecordingConnection recording(*lease, log);
        json answer;
        {
            store::Tx tx(recording, f->mode);
            const domain::Caller caller = domain::load_caller(tx, user_id, session_id);
            json args = rpc::check_arguments(*f, body);
            const domain::Actor actor = rpc::resolve_scope(f->scope, caller, args, tx);
            rpc::Call c(*f, args, actor, tx, settings);
            answer = f->handler(c);
            tx.commit();
            if (f->after_commit && f->after_commit->wanted(args, answer)) {
                store::Tx read(recording, store::TxMode::Read);
                rpc::Call after(*f, args, actor, read, settings);
                f->after_commit->add(after, answer);
                read.commit();
            }
        }
        calls.insert(name);
        return answer;
    }

    json event(const std::string& barcode, const std::string& operation, const std::string& reference,
               const std::string& location) {
        return {{"event_id", crypto::uuid_v4()},
                {"barcode", barcode},
                {"delta", operation.find("_sale") != std::string::npos ? -1 : 1},
                {"operation", operation},
                {"reference", reference},
                {"location_id", location}};
    }

    json scan(Role role, const std::string& session_id, json e) {
        return call(role, "quenor_scanner_scan_batch",
                    {{"p_session_id", session_id}, {"p_device_id", "plan-test"}, {"p_events", json::array({e})}});
    }

    TestCloud cloud;
    World w;
    std::optional<rpc::Registry> registry;
    Settings settings;
    std::vector<Statement> log;
    std::set<std::string> calls;
    std::vector<std::string> tee, shirt;
    std::string store_a, fabric_store;
};

TEST_F(QueryPlans, NoCallOfThePageReadsALongTableWhole) {
    // The shipment desk builds and confirms a shipment.
    std::string draft;
    for (const auto& b : {tee[0], tee[1], shirt[0], tee[0]})
        draft = call(Role::ShipmentFacility, "quenor_shipment_draft_add_v314",
                     {{"p_shipment_id", nullptr},
                      {"p_origin_country", "Sri Lanka"},
                      {"p_barcode", b},
                      {"p_qty", 3},
                      {"p_since_revision", 1}})
                    .value("shipment_id", "");
    call(Role::ShipmentFacility, "quenor_shipment_draft_set_qty_v321",
         {{"p_shipment_id", draft}, {"p_barcode", tee[1]}, {"p_qty", 4}});
    call(Role::ShipmentFacility, "quenor_shipments_page_v314", {{"p_limit", 500}, {"p_offset", 0}});
    call(Role::ShipmentFacility, "quenor_shipment_detail_v314", {{"p_shipment_id", draft}});
    call(Role::ShipmentFacility, "quenor_sku_catalogue_v314",
         {{"p_origin_country", "Sri Lanka"}, {"p_search", nullptr}, {"p_limit", 5000}});
    const std::string reference =
        call(Role::ShipmentFacility, "quenor_shipment_dispatch_v314", {{"p_shipment_id", draft}})
            .value("reference", "");

    // Canada receives it, reads it, and closes it.
    const std::string desk =
        call(Role::InventoryManager, "quenor_scanner_start_session", {{"p_device_id", "desk"}}).value("session_id", "");
    for (const auto& b : {tee[0], tee[0], tee[1], shirt[0]}) {
        json e = event(b, "receive_shipment", reference, w.warehouse_a);
        e["receiving_read_at"] = "2026-01-01T00:00:00.000Z";
        scan(Role::InventoryManager, desk, e);
    }
    scan(Role::InventoryManager, desk, event(tee[0], "receive_shipment", reference, store_a));
    call(Role::InventoryManager, "quenor_shipments_page_v314", {{"p_limit", 500}, {"p_offset", 0}});
    call(Role::InventoryManager, "quenor_shipment_detail_v314", {{"p_shipment_id", draft}});
    call(Role::InventoryManager, "quenor_shipment_close_v314", {{"p_shipment_id", draft}});

    // The till sells and takes back, asking for its figures in the scan's answer.
    const std::string till =
        call(Role::SalesErp, "quenor_scanner_start_session", {{"p_device_id", "till"}}).value("session_id", "");
    json sale = event(tee[0], "retail_sale", "", w.warehouse_a);
    sale["terminal_day_start"] = "2026-01-01T05:00:00.000Z";
    scan(Role::SalesErp, till, sale);
    scan(Role::SalesErp, till, event(tee[0], "online_sale", "WEB-7", w.warehouse_a));
    scan(Role::SalesErp, till, event(tee[0], "online_return", "WEB-7", w.warehouse_a));

    // What the inventory and sales pages read.
    for (const json& location : {json(nullptr), json(w.warehouse_a)}) {
        for (const char* search : {"", "h26", "light", "blu", "m"})
            call(Role::InventoryManager, "quenor_scanner_stock_page_v299",
                 {{"p_search", search}, {"p_limit", 200}, {"p_offset", 0}, {"p_location_id", location}});
        call(Role::SalesErp, "quenor_inventory_dashboard_v299",
             {{"p_day_start", "2026-01-01T05:00:00.000Z"}, {"p_location_id", location}});
        for (const char* search : {"", "h26002", "web-", tee[0].c_str()})
            for (const char* operation : {"", "retail_sale"})
                call(Role::InventoryManager, "quenor_inventory_activity_page_v299",
                     {{"p_search", search},
                      {"p_operation", operation},
                      {"p_limit", 50},
                      {"p_offset", 0},
                      {"p_location_id", location}});
    }
    for (Role role : {Role::InventoryManager, Role::Owner}) {
        call(role, "quenor_inventory_alerts_v316", {{"p_limit", 25}});
        call(role, "quenor_notifications_page_v316", {{"p_limit", 50}});
    }
    call(Role::Owner, "quenor_inventory_activity_page_v299",
         {{"p_search", ""}, {"p_operation", ""}, {"p_limit", 50}, {"p_offset", 0}});
    call(Role::Owner, "quenor_inventory_activity_page_v299",
         {{"p_search", "h26"}, {"p_operation", ""}, {"p_limit", 50}, {"p_offset", 0}});
    call(Role::Owner, "quenor_shipments_page_v314", {{"p_limit", 500}, {"p_offset", 0}});

    // The owner's money figures and chart, and the buyers' overview.
    for (const json& start : {json(nullptr), json("2026-01-01T05:00:00.000Z"), json("2026-01-01T05:07:00.000Z")})
        for (const json& location : {json(nullptr), json(w.warehouse_a)})
            call(Role::Owner, "quenor_owner_financial_dashboard_v299",
                 {{"p_start", start},
                  {"p_end", start.is_null() ? json(nullptr) : json("2036-02-01T05:00:00.000Z")},
                  {"p_location_id", location}});
    json day_starts = json::array();
    for (int day = 1; day <= 31; ++day) {
        char at[32];
        std::snprintf(at, sizeof at, "2026-03-%02dT04:00:00.000Z", day);
        day_starts.push_back(at);
    }
    call(Role::Owner, "quenor_owner_daily_sales_v430", {{"p_day_starts", day_starts}});
    for (Role role : {Role::Buyer, Role::Owner})
        for (const json& search : {json(nullptr), json("h26"), json("light")})
            call(role, "quenor_buyer_inventory_overview_v316",
                 {{"p_search", search}, {"p_limit", 100}, {"p_offset", 0}});

    // Corrections and deletions.
    const json items = call(Role::InventoryManager, "quenor_scanner_stock_page_v299",
                            {{"p_search", ""}, {"p_limit", 200}, {"p_offset", 0}});
    ASSERT_GE(items["rows"].size(), 2u);
    call(Role::InventoryManager, "quenor_inventory_adjust_item_v299",
         {{"p_item_id", items["rows"][0]["id"]}, {"p_new_qty", 9}, {"p_reason", "counted again"}});
    call(Role::InventoryManager, "quenor_inventory_delete_item_v299",
         {{"p_item_id", items["rows"][1]["id"]}, {"p_reason", "written off"}});

    // The fabric store.
    const json lot = call(Role::Fabric, "quenor_fabric_create_lot_v353",
                          {{"p_fabric_name", "Cotton Twill"},
                           {"p_origin_country", "Sri Lanka"},
                           {"p_roll_quantities", {50, 40}},
                           {"p_colour", "Navy"},
                           {"p_rack", "A-03"}});
    const std::string roll = lot["rolls"][0]["barcode"];
    call(Role::Fabric, "quenor_fabric_dashboard_v353", json::object());
    for (const json& args : {json::object(), json{{"p_status", "in_stock"}}, json{{"p_assignment", "unassigned"}},
                             json{{"p_search", "twill"}}, json{{"p_search", "a-0"}, {"p_status", "in_stock"}}})
        call(Role::Fabric, "quenor_fabric_inventory_page_v353", args);
    call(Role::Fabric, "quenor_fabric_scan_v353", {{"p_barcode", roll}});
    call(Role::Fabric, "quenor_fabric_use_v353", {{"p_barcode", roll}, {"p_qty", 2.5}});
    call(Role::Fabric, "quenor_fabric_assign_style_v353", {{"p_barcode", roll}, {"p_style_code", "H26-025"}});
    call(Role::Fabric, "quenor_fabric_move_v353",
         {{"p_barcode", roll}, {"p_location_id", fabric_store}, {"p_rack", "B-1"}});
    call(Role::Fabric, "quenor_fabric_adjust_v353",
         {{"p_barcode", roll}, {"p_new_remaining", 30}, {"p_reason", "recount"}});
    call(Role::Fabric, "quenor_fabric_set_status_v353", {{"p_barcode", roll}, {"p_status", "reserved"}});
    call(Role::Fabric, "quenor_fabric_movements_v353", {{"p_barcode", roll}, {"p_limit", 50}});

    // Every statement recorded, planned with its own parameters.
    ASSERT_GT(log.size(), 200u);
    auto lease = cloud.db().connection();
    const bool postgres = lease->engine() == store::Engine::Postgres;
    if (postgres) lease->exec_script("SET enable_seqscan = off");
    store::Tx tx(*lease, store::TxMode::Read);
    std::set<std::string> seen;
    for (const Statement& s : log) {
        if (!seen.insert(s.sql).second) continue;
        const std::string full = postgres ? postgres_full_read(*lease, tx, s) : sqlite_full_read(tx, s);
        EXPECT_EQ(full, "") << s.sql;
    }
    tx.commit();
    if (postgres) lease->exec_script("RESET enable_seqscan");
}

}  // namespace
}  // namespace quenor::testing
