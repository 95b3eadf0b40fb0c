// The fabric workspace over HTTP under a fabric sign-in: lot receiving and its roll codes, every
// roll action against every status (refusals change nothing; allowed actions write a movement
// with the quantity and status before and after), bad input, and the ledger's filters and pages.
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "domain/catalogue/values.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;

namespace {

// Builds the arguments for a lot-creation call with every optional field null, origin Sri Lanka,
// stock in metres and width in inches. Tests overwrite single keys to vary it. The quantities go
// in as p_roll_quantities unchanged, so non-numeric entries reach the server as they are.
json lot_args(const std::string& name, const json& quantities) {
    return {{"p_fabric_name", name},
            {"p_origin_country", "Sri Lanka"},
            {"p_roll_quantities", quantities},
            {"p_colour", nullptr},
            {"p_composition", nullptr},
            {"p_gsm", nullptr},
            {"p_width_value", nullptr},
            {"p_width_unit", "in"},
            {"p_supplier", nullptr},
            {"p_mill", nullptr},
            {"p_batch_lot", nullptr},
            {"p_stock_unit", "m"},
            {"p_location_id", nullptr},
            {"p_rack", nullptr},
            {"p_bin", nullptr},
            {"p_assigned_style_code", nullptr},
            {"p_notes", nullptr}};
}

}  // namespace

// One TestCloud and one World serve every test in the suite; they are made in SetUpTestSuite and
// deleted in TearDownTestSuite. State such as code serials and row counts carries over between
// tests, so checks work on fresh rolls or compare before with after.
class FabricRolls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cloud_ = new TestCloud();
        world_ = new World(make_world(*cloud_));
    }
    static void TearDownTestSuite() {
        delete world_;
        delete cloud_;
    }
    // Every call signs in with the Fabric role's token.
    static Reply call(const std::string& fn, const json& args = json::object()) {
        return cloud_->rpc(world_->token(Role::Fabric), fn, args);
    }
    // Checks for 200 without stopping the test and returns the body either way, so a failed setup
    // step shows up at the next assertion.
    static json ok(const std::string& fn, const json& args = json::object()) {
        Reply r = call(fn, args);
        EXPECT_EQ(r.status, 200) << fn << " " << args.dump() << ": " << r.text;
        return r.body;
    }
    // A new roll of 50 m, then brought to `status` through the workspace's own actions.
    static std::string roll_in(const std::string& status) {
        // Each call makes a new one-roll lot, so no two cases share a roll. part_used comes from
        // using 10 m (40 left), used_up from using all 50, and reserved and quarantine from a
        // status change; in_stock needs no action. The closing scan confirms the status was
        // reached.
        const json lot = ok("quenor_fabric_create_lot_v353", lot_args("Status Twill", {50}));
        const std::string barcode = lot["rolls"][0]["barcode"];
        if (status == "part_used") ok("quenor_fabric_use_v353", {{"p_barcode", barcode}, {"p_qty", 10}});
        if (status == "used_up") ok("quenor_fabric_use_v353", {{"p_barcode", barcode}, {"p_qty", 50}});
        if (status == "reserved" || status == "quarantine")
            ok("quenor_fabric_set_status_v353", {{"p_barcode", barcode}, {"p_status", status}, {"p_reason", "test"}});
        EXPECT_EQ(ok("quenor_fabric_scan_v353", {{"p_barcode", barcode}})["status"], status);
        return barcode;
    }
    // Wraps the query as a scalar subquery, so any single-number SELECT reads back as column n
    // through a fresh read transaction.
    static std::int64_t count(const std::string& sql) {
        store::Tx tx(cloud_->db().connection(), store::TxMode::Read);
        // `sql` answers one number; it is read as the scalar subquery it is.
        return tx.query_one("SELECT (" + sql + ") AS n")->integer("n");
    }
    // Static and shared by every test of a suite. FabricLedger's setup replaces both with a cloud
    // of its own.
    static inline TestCloud* cloud_ = nullptr;
    static inline World* world_ = nullptr;
};

TEST_F(FabricRolls, ALotOfThreeRollsGetsThreeUniqueValidCodes) {
    // Three rolls whose quantities differ, so the second roll's figures can be told apart from the
    // others.
    json args = lot_args("Cotton Twill", {52.4, 49.8, 51.2});
    // Padded with spaces; the scan below shows it is stored trimmed.
    args["p_rack"] = " A-03 ";
    args["p_assigned_style_code"] = "H26-025M";
    const json lot = ok("quenor_fabric_create_lot_v353", args);
    EXPECT_TRUE(std::string(lot["fabric_code"]).starts_with("FAB-")) << lot.dump();
    ASSERT_EQ(lot["rolls"].size(), 3u);
    std::set<std::string> codes;
    for (int i = 0; i < 3; ++i) {
        const json& roll = lot["rolls"][i];
        const std::string code = roll["barcode"];
        EXPECT_EQ(roll["roll_seq"], i + 1);
        // Roll codes begin with 29 and carry a valid EAN-13 check digit. roll_seq counts 1, 2, 3
        // in the order the quantities were given.
        EXPECT_TRUE(code.starts_with("29")) << code;
        EXPECT_TRUE(domain::is_valid_ean13(code)) << code;
        codes.insert(code);
    }
    // Three inserts leaving three members in the set means no two rolls of the lot share a code.
    EXPECT_EQ(codes.size(), 3u);
    EXPECT_EQ(lot["rolls"][1]["initial_qty"], 49.8);

    // Each roll starts in stock, whole, at the default fabric store, with its lot_received movement.
    const json roll = ok("quenor_fabric_scan_v353", {{"p_barcode", lot["rolls"][1]["barcode"]}});
    // No location was given, so the roll sits at Central Fabric Store. Nothing has been used yet,
    // so all 3 rolls of the lot count as left.
    EXPECT_EQ(roll["status"], "in_stock");
    EXPECT_EQ(roll["remaining_qty"], 49.8);
    EXPECT_EQ(roll["used_qty"], 0);
    EXPECT_EQ(roll["location"], "Central Fabric Store");
    EXPECT_EQ(roll["rack"], "A-03");
    EXPECT_EQ(roll["assigned_style"], "H26-025M");
    EXPECT_EQ(roll["roll_no"], 2);
    EXPECT_EQ(roll["lot_rolls_left"], 3);
    EXPECT_EQ(roll["lot_rolls_total"], 3);
    // A fresh roll's ledger holds one lot_received movement, from 0 to its initial 49.8, whose
    // reference is the lot's fabric code.
    const json moves = ok("quenor_fabric_movements_v353", {{"p_barcode", roll["barcode"]}, {"p_limit", 50}});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["movement_type"], "lot_received");
    EXPECT_EQ(moves[0]["qty_before"], 0);
    EXPECT_EQ(moves[0]["qty_after"], 49.8);
    EXPECT_EQ(moves[0]["reference"], lot["fabric_code"]);

    // The next lot continues the serials: no code is given twice.
    const json next = ok("quenor_fabric_create_lot_v353", lot_args("Cotton Twill", {10, 11}));
    // Serials continue across lots: none of the next lot's codes is in the first lot's set.
    for (const auto& r : next["rolls"]) EXPECT_FALSE(codes.count(r["barcode"])) << r.dump();
    EXPECT_NE(next["fabric_code"], lot["fabric_code"]);
}

TEST_F(FabricRolls, EveryActionIsAllowedOrRefusedByTheRollsStatus) {
    // One row per action on one starting status. It holds the args without the barcode, and the
    // exact refusal text or nullptr when the action is allowed. Allowed rows also give the status,
    // remaining quantity and movement type expected afterwards.
    struct Case {
        const char* from;
        const char* fn;
        json args;                 // without p_barcode
        const char* refusal;       // "{barcode}" stands for the roll's code; nullptr = allowed
        const char* status_after;  // when allowed
        double remaining_after;
        const char* movement;
    };
    auto status = [](const char* s, const char* reason) { return json{{"p_status", s}, {"p_reason", reason}}; };
    const json use10 = {{"p_qty", 10}, {"p_reference", "CUT-1"}, {"p_reason", "CUT-1"}};
    // Worked rows: in_stock 50 minus 10 gives part_used 40. A reserved roll stays reserved after
    // using 10 but becomes used_up after using all 50. 50.5 on 50 is refused. A correction to 55
    // on a part_used roll reads in_stock, and one to 0 on a reserved roll reads used_up. Assigning
    // a style or moving keeps the status.
    const Case cases[] = {
        {"in_stock", "quenor_fabric_use_v353", use10, nullptr, "part_used", 40, "usage"},
        {"part_used", "quenor_fabric_use_v353", use10, nullptr, "part_used", 30, "usage"},
        {"reserved", "quenor_fabric_use_v353", use10, nullptr, "reserved", 40, "usage"},
        {"reserved", "quenor_fabric_use_v353", {{"p_qty", 50}}, nullptr, "used_up", 0, "usage"},
        {"in_stock",
         "quenor_fabric_use_v353",
         {{"p_qty", 50.5}},
         "Only 50 m left on roll {barcode}. Nothing was recorded.",
         nullptr,
         0,
         nullptr},
        {"part_used",
         "quenor_fabric_use_v353",
         {{"p_qty", 5e9}},
         "Only 40 m left on roll {barcode}. Nothing was recorded.",
         nullptr,
         0,
         nullptr},
        {"used_up", "quenor_fabric_use_v353", use10, "Roll {barcode} is used up. Nothing is left to use.", nullptr, 0,
         nullptr},
        {"quarantine", "quenor_fabric_use_v353", use10,
         "Roll {barcode} is in quarantine. Release it before you use it.", nullptr, 0, nullptr},
        {"in_stock", "quenor_fabric_set_status_v353", status("reserved", "Reserved from Fabric Inventory"), nullptr,
         "reserved", 50, "status_reserved"},
        {"part_used", "quenor_fabric_set_status_v353", status("quarantine", "Quarantined from Fabric Inventory"),
         nullptr, "quarantine", 40, "status_quarantine"},
        {"reserved", "quenor_fabric_set_status_v353", status("quarantine", "Quarantined from Fabric Inventory"),
         nullptr, "quarantine", 50, "status_quarantine"},
        {"reserved", "quenor_fabric_set_status_v353", status("reserved", "x"), "Roll {barcode} is already reserved.",
         nullptr, 0, nullptr},
        {"quarantine", "quenor_fabric_set_status_v353", status("quarantine", "x"),
         "Roll {barcode} is already in quarantine.", nullptr, 0, nullptr},
        {"quarantine", "quenor_fabric_set_status_v353", status("reserved", "x"),
         "Roll {barcode} is in quarantine. Release it before you reserve it.", nullptr, 0, nullptr},
        {"used_up", "quenor_fabric_set_status_v353", status("reserved", "x"),
         "Roll {barcode} is used up. Nothing is left to reserve.", nullptr, 0, nullptr},
        {"used_up", "quenor_fabric_set_status_v353", status("quarantine", "x"),
         "Roll {barcode} is used up. Nothing is left to quarantine.", nullptr, 0, nullptr},
        {"reserved", "quenor_fabric_set_status_v353", status("in_stock", "Released from Fabric Inventory"), nullptr,
         "in_stock", 50, "status_released"},
        {"quarantine", "quenor_fabric_set_status_v353", status("in_stock", "Released from Fabric Inventory"), nullptr,
         "in_stock", 50, "status_released"},
        {"in_stock", "quenor_fabric_set_status_v353", status("in_stock", "x"),
         "Roll {barcode} is not reserved or in quarantine, so there is nothing to release.", nullptr, 0, nullptr},
        {"part_used", "quenor_fabric_set_status_v353", status("in_stock", "x"),
         "Roll {barcode} is not reserved or in quarantine, so there is nothing to release.", nullptr, 0, nullptr},
        {"used_up", "quenor_fabric_set_status_v353", status("in_stock", "x"),
         "Roll {barcode} is not reserved or in quarantine, so there is nothing to release.", nullptr, 0, nullptr},
        {"in_stock", "quenor_fabric_set_status_v353", status("used_up", "x"),
         "A roll can be set to reserved, quarantine or in stock only.", nullptr, 0, nullptr},
        {"used_up",
         "quenor_fabric_adjust_v353",
         {{"p_new_remaining", 20}, {"p_reason", "recount"}},
         nullptr,
         "part_used",
         20,
         "quantity_correction"},
        {"reserved",
         "quenor_fabric_adjust_v353",
         {{"p_new_remaining", 0}, {"p_reason", "recount"}},
         nullptr,
         "used_up",
         0,
         "quantity_correction"},
        {"quarantine",
         "quenor_fabric_adjust_v353",
         {{"p_new_remaining", 30}, {"p_reason", "recount"}},
         nullptr,
         "quarantine",
         30,
         "quantity_correction"},
        {"part_used",
         "quenor_fabric_adjust_v353",
         {{"p_new_remaining", 55}, {"p_reason", "recount"}},
         nullptr,
         "in_stock",
         55,
         "quantity_correction"},
        {"quarantine",
         "quenor_fabric_assign_style_v353",
         {{"p_style_code", " H26-025m "}},
         nullptr,
         "quarantine",
         50,
         "style_assigned"},
        {"used_up",
         "quenor_fabric_assign_style_v353",
         {{"p_style_code", nullptr}},
         nullptr,
         "used_up",
         0,
         "style_unassigned"},
        {"reserved",
         "quenor_fabric_move_v353",
         {{"p_rack", "B-01"}, {"p_bin", "7"}},
         nullptr,
         "reserved",
         50,
         "location_move"},
    };
    for (const auto& c : cases) {
        // Every case gets a new roll brought to its starting status, so changes from one case
        // never reach another.
        const std::string barcode = roll_in(c.from);
        json args = c.args;
        args["p_barcode"] = barcode;
        // Move rows leave out the location; it comes from the world's warehouse here.
        if (std::string(c.fn) == "quenor_fabric_move_v353") args["p_location_id"] = world_->warehouse_a;
        const std::string label = std::string(c.fn) + " on " + c.from + " " + c.args.dump();
        // Takes a snapshot of the roll and its ledger before the call, for the refusal checks.
        const json before = ok("quenor_fabric_scan_v353", {{"p_barcode", barcode}});
        const json moves_before = ok("quenor_fabric_movements_v353", {{"p_barcode", barcode}});
        Reply r = call(c.fn, args);
        if (c.refusal) {
            std::string expected = c.refusal;
            // Replaces the first "{barcode}", which is 9 characters long, with the roll's code.
            if (auto at = expected.find("{barcode}"); at != std::string::npos) expected.replace(at, 9, barcode);
            EXPECT_EQ(r.status, 400) << label << ": " << r.text;
            EXPECT_EQ(r.body.value("message", ""), expected) << label;
            // A refusal must leave the scan and the movement list identical to the snapshot.
            EXPECT_EQ(ok("quenor_fabric_scan_v353", {{"p_barcode", barcode}}), before) << label << " changed the roll";
            EXPECT_EQ(ok("quenor_fabric_movements_v353", {{"p_barcode", barcode}}), moves_before) << label;
            continue;
        }
        ASSERT_EQ(r.status, 200) << label << ": " << r.text;
        EXPECT_EQ(r.body["barcode"], barcode) << label;
        EXPECT_EQ(r.body["status"], c.status_after) << label;
        EXPECT_EQ(r.body["remaining_qty"], c.remaining_after) << label;
        const json moves = ok("quenor_fabric_movements_v353", {{"p_barcode", barcode}});
        // Exactly one movement is added. moves[0] is read as the newest and must carry the before
        // and after quantity and status.
        ASSERT_EQ(moves.size(), moves_before.size() + 1) << label;
        EXPECT_EQ(moves[0]["movement_type"], c.movement) << label;
        EXPECT_EQ(moves[0]["qty_before"], before["remaining_qty"]) << label;
        EXPECT_EQ(moves[0]["qty_after"], c.remaining_after) << label;
        EXPECT_EQ(moves[0]["status_before"], c.from) << label;
        EXPECT_EQ(moves[0]["status_after"], c.status_after) << label;
    }
}

TEST_F(FabricRolls, ActionsKeepTheirFiguresAndTexts) {
    // A fresh 50 m roll: using 10.1 leaves 39.9 remaining and 10.1 used.
    const std::string barcode = roll_in("in_stock");
    json r = ok("quenor_fabric_use_v353",
                {{"p_barcode", barcode}, {"p_qty", 10.1}, {"p_reference", "CUT-7"}, {"p_reason", "CUT-7"}});
    EXPECT_EQ(r["remaining_qty"], 39.9);
    EXPECT_EQ(r["used_qty"], 10.1);
    // Correcting the remaining quantity to 35 leaves used at 10.1, rather than deriving 50 - 35 =
    // 15.
    r = ok("quenor_fabric_adjust_v353", {{"p_barcode", barcode}, {"p_new_remaining", 35}, {"p_reason", "recount"}});
    EXPECT_EQ(r["used_qty"], 10.1) << "a correction keeps the used quantity";
    // The style text stored here also becomes the reference of its movement, as the limited list
    // below shows.
    r = ok("quenor_fabric_assign_style_v353", {{"p_barcode", barcode}, {"p_style_code", " H26-025m "}});
    EXPECT_EQ(r["assigned_style"], "H26-025m") << "trimmed, not normalised";
    // The rack is trimmed, an empty bin is stored as null, and the location comes back by its
    // name.
    r = ok("quenor_fabric_move_v353",
           {{"p_barcode", barcode}, {"p_location_id", world_->warehouse_a}, {"p_rack", " B-01 "}, {"p_bin", ""}});
    EXPECT_EQ(r["location"], "Alpha Warehouse");
    EXPECT_EQ(r["rack"], "B-01");
    EXPECT_EQ(r["bin"], nullptr);
    // A limit of 2 returns the two newest movements: the move first, then the style assignment.
    const json moves = ok("quenor_fabric_movements_v353", {{"p_barcode", barcode}, {"p_limit", 2}});
    ASSERT_EQ(moves.size(), 2u) << "the limit holds";
    EXPECT_EQ(moves[0]["reference"], "Alpha Warehouse · Rack B-01");
    EXPECT_EQ(moves[1]["reference"], "H26-025m");
    // The whole ledger, newest first: move, assign, correction (reason recount), usage (reference
    // CUT-7), then lot_received.
    const json all = ok("quenor_fabric_movements_v353", {{"p_barcode", barcode}});
    EXPECT_EQ(all[2]["reason"], "recount");
    EXPECT_EQ(all[3]["reference"], "CUT-7");
}

TEST_F(FabricRolls, BadInputIsRefusedWithASentenceAndChangesNothing) {
    const std::string barcode = roll_in("in_stock");
    // The shipping facility location is read from the database, to test a location that cannot
    // hold rolls.
    const std::string shipping = [] {
        store::Tx tx(cloud_->db().connection(), store::TxMode::Read);
        return tx.query_one("SELECT id FROM locations WHERE type = 'shipping_facility'")->text("id");
    }();
    // 100000 and 1000 entries both exceed the 999 limit; 1000 is the first count over it.
    json over_limit = json::array();
    for (int i = 0; i < 100000; ++i) over_limit.push_back(1);
    json thousand = json::array();
    for (int i = 0; i < 1000; ++i) thousand.push_back(1);
    json no_name = lot_args("  ", {5});
    json bad_origin = lot_args("Twill", {5});
    bad_origin["p_origin_country"] = "Peru";
    json bad_unit = lot_args("Twill", {5});
    bad_unit["p_stock_unit"] = "ft";
    json bad_gsm = lot_args("Twill", {5});
    bad_gsm["p_gsm"] = -120;
    json to_shipping = lot_args("Twill", {5});
    to_shipping["p_location_id"] = shipping;
    // Non-numeric, zero, negative and missing usage quantities all share one text. For the mixed
    // lot, the expected text names 0, -3 and abc but not the fifth entry x. A 10-digit code is
    // refused for its length.
    const std::pair<std::pair<std::string, json>, std::string> cases[] = {
        {{"quenor_fabric_use_v353", {{"p_barcode", barcode}, {"p_qty", -3}}},
         "Enter a fabric usage quantity greater than zero."},
        {{"quenor_fabric_use_v353", {{"p_barcode", barcode}, {"p_qty", 0}}},
         "Enter a fabric usage quantity greater than zero."},
        {{"quenor_fabric_use_v353", {{"p_barcode", barcode}, {"p_qty", "abc"}}},
         "Enter a fabric usage quantity greater than zero."},
        {{"quenor_fabric_use_v353", {{"p_barcode", barcode}}}, "Enter a fabric usage quantity greater than zero."},
        {{"quenor_fabric_adjust_v353", {{"p_barcode", barcode}, {"p_new_remaining", -1}, {"p_reason", "x"}}},
         "Enter a valid remaining quantity."},
        {{"quenor_fabric_adjust_v353", {{"p_barcode", barcode}, {"p_new_remaining", "ten"}, {"p_reason", "x"}}},
         "Enter a valid remaining quantity."},
        {{"quenor_fabric_adjust_v353", {{"p_barcode", barcode}, {"p_new_remaining", 5}, {"p_reason", "  "}}},
         "Correction reason is required."},
        {{"quenor_fabric_move_v353", {{"p_barcode", barcode}, {"p_location_id", nullptr}}}, "Choose a location first."},
        {{"quenor_fabric_move_v353", {{"p_barcode", barcode}, {"p_location_id", shipping}}},
         "This location cannot hold fabric rolls. Choose a fabric store or warehouse."},
        {{"quenor_fabric_scan_v353", {{"p_barcode", "2900000000"}}}, "Enter or scan the full 13-digit Fabric EAN."},
        {{"quenor_fabric_create_lot_v353", lot_args("Twill", json::array())}, "Add at least one roll quantity."},
        {{"quenor_fabric_create_lot_v353", lot_args("Twill", over_limit)}, "Maximum 999 rolls per lot."},
        {{"quenor_fabric_create_lot_v353", lot_args("Twill", thousand)}, "Maximum 999 rolls per lot."},
        {{"quenor_fabric_create_lot_v353", lot_args("Twill", {5, 0, -3, "abc", "x"})},
         "Every roll quantity must be a number greater than zero. Check: 0, -3, abc"},
        {{"quenor_fabric_create_lot_v353", no_name}, "Fabric Name / Construction is required."},
        {{"quenor_fabric_create_lot_v353", bad_origin}, "Choose Sri Lanka or Bangladesh as the fabric's country."},
        {{"quenor_fabric_create_lot_v353", bad_unit}, "Choose metres (m) or yards (yd) as the stock unit."},
        {{"quenor_fabric_create_lot_v353", bad_gsm}, "The GSM must be a number greater than zero."},
        {{"quenor_fabric_create_lot_v353", to_shipping},
         "This location cannot hold fabric rolls. Choose a fabric store or warehouse."},
        {{"quenor_fabric_inventory_page_v353", {{"p_status", "lost"}}},
         "Unknown roll status lost. Use in_stock, part_used, used_up, reserved or quarantine."},
        {{"quenor_fabric_inventory_page_v353", {{"p_assignment", "some"}}}, "Show all, assigned or unassigned rolls."},
        {{"quenor_fabric_inventory_page_v353", {{"p_limit", 0}}}, "Ask for 1 to 1000 rolls at a time."},
    };
    // The row counts of rolls, lots and movements, and the roll's scan, are taken before the bad
    // calls and must be the same after them.
    const std::int64_t rolls = count("SELECT count(*) FROM fabric_rolls");
    const std::int64_t lots = count("SELECT count(*) FROM fabric_lots");
    const std::int64_t moves = count("SELECT count(*) FROM fabric_movements");
    const json roll = ok("quenor_fabric_scan_v353", {{"p_barcode", barcode}});
    for (const auto& [call_of, message] : cases) {
        Reply r = call(call_of.first, call_of.second);
        // Only the first 300 characters of a reply are printed on failure, which keeps the output
        // short.
        EXPECT_EQ(r.status, 400) << call_of.first << ": " << r.text.substr(0, 300);
        EXPECT_EQ(r.body.value("message", ""), message) << call_of.first;
    }
    // A well-formed 13-digit code for a roll that doesn't exist gets 404 and its own text, not the
    // 400 length refusal.
    Reply missing = call("quenor_fabric_scan_v353", {{"p_barcode", "2999999999996"}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body.value("message", ""), "Fabric roll 2999999999996 was not found.");
    EXPECT_EQ(count("SELECT count(*) FROM fabric_rolls"), rolls);
    EXPECT_EQ(count("SELECT count(*) FROM fabric_lots"), lots);
    EXPECT_EQ(count("SELECT count(*) FROM fabric_movements"), moves);
    EXPECT_EQ(ok("quenor_fabric_scan_v353", {{"p_barcode", barcode}}), roll);
}

TEST_F(FabricRolls, ConcurrentCallsNeverShareACodeNorOverdrawARoll) {
    // Lots received side by side take codes of their own.
    std::vector<json> lots(6);
    {
        // Six lots of three rolls are created at once.
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < lots.size(); ++i)
            threads.emplace_back([&, i] {
                // The body is kept whatever the status; the later check that each body has rolls
                // catches any failed call.
                lots[i] = call("quenor_fabric_create_lot_v353", lot_args("Side Twill", {5, 6, 7})).body;
            });
        for (auto& t : threads) t.join();
    }
    std::set<std::string> codes, lot_codes;
    for (const auto& lot : lots) {
        ASSERT_TRUE(lot.contains("rolls")) << lot.dump();
        lot_codes.insert(lot["fabric_code"]);
        for (const auto& r : lot["rolls"]) codes.insert(r["barcode"]);
    }
    // 6 lots times 3 rolls give 18 distinct codes, along with six distinct fabric codes.
    EXPECT_EQ(codes.size(), 18u);
    EXPECT_EQ(lot_codes.size(), 6u);

    // Ten usages of 10 m at once from a roll of 50 m: five are recorded, the others refused.
    const std::string barcode = roll_in("in_stock");
    // Ten usages of 10 m run at once on a fresh 50 m roll, and exactly five of them fit.
    std::vector<int> status(10);
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < status.size(); ++i)
            threads.emplace_back([&, i] {
                status[i] = call("quenor_fabric_use_v353", {{"p_barcode", barcode}, {"p_qty", 10}}).status;
            });
        for (auto& t : threads) t.join();
    }
    // Five 200s and five 400s, so no usage overdrew the roll.
    EXPECT_EQ(std::count(status.begin(), status.end(), 200), 5);
    EXPECT_EQ(std::count(status.begin(), status.end(), 400), 5);
    const json roll = ok("quenor_fabric_scan_v353", {{"p_barcode", barcode}});
    EXPECT_EQ(roll["remaining_qty"], 0);
    EXPECT_EQ(roll["used_qty"], 50);
    EXPECT_EQ(roll["status"], "used_up");
    // Six movements: lot_received plus the five recorded usages. Refusals add none.
    EXPECT_EQ(ok("quenor_fabric_movements_v353", {{"p_barcode", barcode}}).size(), 6u);
}

// The ledger and the dashboard on a store of their own: two lots, five rolls.
class FabricLedger : public FabricRolls {
protected:
    // Runs the base setup to make a cloud for this suite alone, then seeds two lots. Cotton Twill
    // has 50, 40 and 30 m in Navy with style H26-025M. Linen Plain has 20 and 10 yd on rack A-03
    // with no style. Twill roll 1 loses 12.5 (part_used, 37.5 left), linen roll 2 is reserved, and
    // twill roll 3 loses all 30 (used_up).
    static void SetUpTestSuite() {
        FabricRolls::SetUpTestSuite();
        json twill = lot_args("Cotton Twill", {50, 40, 30});
        twill["p_colour"] = "Navy";
        twill["p_assigned_style_code"] = "H26-025M";
        twill_ = ok("quenor_fabric_create_lot_v353", twill);
        json linen = lot_args("Linen Plain", {20, 10});
        linen["p_rack"] = "A-03";
        linen["p_stock_unit"] = "yd";
        linen_ = ok("quenor_fabric_create_lot_v353", linen);
        ok("quenor_fabric_use_v353", {{"p_barcode", twill_["rolls"][0]["barcode"]}, {"p_qty", 12.5}});
        ok("quenor_fabric_set_status_v353", {{"p_barcode", linen_["rolls"][1]["barcode"]}, {"p_status", "reserved"}});
        ok("quenor_fabric_use_v353", {{"p_barcode", twill_["rolls"][2]["barcode"]}, {"p_qty", 30}});
    }
    // Returns the barcodes of the page's rows, in the order they were returned.
    static std::vector<std::string> codes(const json& page) {
        std::vector<std::string> out;
        for (const auto& r : page["rows"]) out.push_back(r["barcode"]);
        return out;
    }
    static inline json twill_, linen_;
};

TEST_F(FabricLedger, FiltersAndSearchChooseTheRolls) {
    const std::string t1 = twill_["rolls"][0]["barcode"], t2 = twill_["rolls"][1]["barcode"],
                      t3 = twill_["rolls"][2]["barcode"], l1 = linen_["rolls"][0]["barcode"],
                      l2 = linen_["rolls"][1]["barcode"];
    using Codes = std::vector<std::string>;
    // Expected rows for the seeded state. in_stock is only l1 and t2, because t1 is part_used, l2
    // reserved and t3 used_up. assigned leaves out the used-up t3. Search matches the fabric name,
    // the colour ignoring case and outer spaces, the rack, part of the style code, a barcode and
    // the lot's fabric code.
    const std::pair<json, Codes> cases[] = {
        {json::object(), {l1, l2, t1, t2, t3}},  // newest lot first, then roll number
        {{{"p_search", nullptr}, {"p_status", nullptr}, {"p_assignment", "all"}}, {l1, l2, t1, t2, t3}},
        {{{"p_status", "part_used"}}, {t1}},
        {{{"p_status", "reserved"}}, {l2}},
        {{{"p_status", "used_up"}}, {t3}},
        {{{"p_status", "in_stock"}}, {l1, t2}},
        {{{"p_assignment", "assigned"}}, {t1, t2}},  // among the rolls left, as the dashboard counts
        {{{"p_status", "used_up"}, {"p_assignment", "assigned"}}, {}},
        {{{"p_assignment", "unassigned"}}, {l1, l2}},
        {{{"p_status", "in_stock"}, {"p_assignment", "assigned"}}, {t2}},
        {{{"p_search", "twill"}}, {t1, t2, t3}},
        {{{"p_search", " NAVY "}}, {t1, t2, t3}},
        {{{"p_search", "a-03"}}, {l1, l2}},
        {{{"p_search", "h26-025"}}, {t1, t2, t3}},
        {{{"p_search", l2}}, {l2}},
        {{{"p_search", twill_["fabric_code"]}}, {t1, t2, t3}},
        {{{"p_search", "100%"}}, {}},
    };
    for (const auto& [args, expected] : cases) {
        const json page = ok("quenor_fabric_inventory_page_v353", args);
        EXPECT_EQ(codes(page), expected) << args.dump();
        // No limit is passed, so the total must equal the number of rows expected.
        EXPECT_EQ(page["total"], expected.size()) << args.dump();
    }
}

TEST_F(FabricLedger, PagesFollowOneAnotherWithoutGapsOrRepeats) {
    const json all = ok("quenor_fabric_inventory_page_v353", {{"p_limit", 500}, {"p_offset", 0}});
    ASSERT_EQ(all["rows"].size(), 5u);
    std::vector<std::string> paged;
    // Offsets 0, 2 and 4 with a limit of 2 give pages of 2, 2 and 1 rows, and each page reports a
    // total of 5.
    for (int offset = 0; offset < 6; offset += 2) {
        const json page = ok("quenor_fabric_inventory_page_v353", {{"p_limit", 2}, {"p_offset", offset}});
        EXPECT_EQ(page["total"], 5) << offset;
        EXPECT_EQ(page["rows"].size(), offset == 4 ? 1u : 2u) << offset;
        for (const auto& c : codes(page)) paged.push_back(c);
    }
    // The pages joined must equal the full listing: same order, no gaps and no repeats.
    EXPECT_EQ(paged, codes(all));
    // An offset past the end returns no rows but still reports the full total.
    const json past = ok("quenor_fabric_inventory_page_v353", {{"p_limit", 40}, {"p_offset", 40}});
    EXPECT_EQ(past["rows"].size(), 0u);
    EXPECT_EQ(past["total"], 5);

    // Every column of the export is on each row.
    for (const char* field :
         {"fabric_code", "fabric_name", "colour", "roll_no", "barcode", "initial_qty", "remaining_qty", "used_qty",
          "unit", "assigned_style", "location", "rack", "bin", "status", "origin_country", "location_id"})
        EXPECT_TRUE(all["rows"][0].contains(field)) << field;
}

TEST_F(FabricLedger, DashboardCountsTheRollsAndSumsWhatIsLeftPerUnit) {
    // Dashboard figures from the seeded rolls: 5 rolls, 4 left because t3 is used up, t1 part used
    // and t3 used. Two are assigned (t1 and t2, with t3 excluded) and two unassigned (l1 and l2).
    const json d = ok("quenor_fabric_dashboard_v353");
    EXPECT_EQ(d["total_rolls"], 5);
    EXPECT_EQ(d["rolls_left"], 4);
    EXPECT_EQ(d["part_used_rolls"], 1);
    EXPECT_EQ(d["rolls_used"], 1);
    EXPECT_EQ(d["assigned_rolls"], 2) << "among the rolls left";
    EXPECT_EQ(d["unassigned_rolls"], 2);
    // The ledger's assignment filter lists what the tiles count.
    for (const auto& [assignment, tile] :
         {std::pair{"assigned", "assigned_rolls"}, std::pair{"unassigned", "unassigned_rolls"}}) {
        // Each assignment filter's total must equal the tile of the same name.
        const json page = ok("quenor_fabric_inventory_page_v353", {{"p_assignment", assignment}});
        EXPECT_EQ(page["total"], d[tile]) << assignment;
    }
    // Metres left: 37.5 + 40 + 0 = 77.5. Yards left: 20 + 10 = 30, with the reserved roll still
    // counted.
    EXPECT_EQ(d["unit_totals"]["m"]["remaining"], 77.5);
    EXPECT_EQ(d["unit_totals"]["yd"]["remaining"], 30);
    // Twill's second roll reports 2 of its lot's 3 rolls left, since the third is used up.
    const json t2 = ok("quenor_fabric_scan_v353", {{"p_barcode", twill_["rolls"][1]["barcode"]}});
    EXPECT_EQ(t2["lot_rolls_left"], 2);
    EXPECT_EQ(t2["lot_rolls_total"], 3);
}

}  // namespace quenor::testing
