/*
 * Seeds one transaction with a demo company: two buyers, shared and buyer-owned locations, six
 * login accounts, generated styles with colour slots and SKUs, three fabric lots, and then further
 * activity. seed_demo drives it and refuses a database that already holds either buyer code. The
 * order of calls matters. Helpers look up locations by name, the inventory user by email and
 * styles by code, so those rows must be written before anything that reads them. It returns each
 * seeded email with a one-line description of what that account can see.
 */
#include "cli/demo.hpp"

#include <stdexcept>

#include "cli/demo_activity.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/fabric/fabric_lots.hpp"
#include "domain/fabric/fabric_rolls.hpp"
#include "domain/identity/accounts.hpp"

namespace quenor::domain {

namespace {

// Holds 18 words; seed_styles indexes it with % 18, so the count and the modulus must change
// together.
const char* kWords[] = {"Harbour", "Linen", "Cove",  "Summit", "Maple",  "Drift", "Cedar", "Aurora", "Pebble",
                        "Meadow",  "Tide",  "Ember", "Frost",  "Willow", "Coast", "Birch", "Canyon", "Prairie"};
// Holds 10 garments, matched by the % 10 in seed_styles.
const char* kGarments[] = {"Tee",   "Polo",     "Hoodie", "Jogger",  "Dress",
                           "Shirt", "Cardigan", "Short",  "Legging", "Jacket"};
// Holds 4 departments, matched by the % 4 in seed_styles.
const char* kDepartments[] = {"Womens", "Mens", "Kids", "Active"};

// Generates count styles from the loop index alone. For example, prefix "H26" with i = 1 gives
// code "H26001", name "Aurora Polo" (kWords[7], kGarments[1]), department "Mens", PO-26100, price
// 2999 cents and cost 1199 (5998 / 5, truncated). Every five consecutive styles share one PO
// number.
void seed_styles(store::Tx& tx, const std::string& client_id, const std::string& origin, const std::string& prefix,
                 int count, int po_base) {
    for (int i = 1; i <= count; ++i) {
        StyleInput s;
        s.origin_country = origin;
        char code[16];
        // %03d pads to three digits, so the codes sort in order only while count stays below 1000.
        std::snprintf(code, sizeof code, "%s%03d", prefix.c_str(), i);
        s.style_code = code;
        s.style_name = std::string(kWords[(i * 7) % 18]) + " " + kGarments[i % 10];
        s.department = kDepartments[i % 4];
        s.year = 2026;
        s.po_number = "PO-" + std::to_string(po_base + (i - 1) / 5);
        s.unit_price_cents = 1999 + (i % 8) * 1000;
        s.unit_cost_cents = (*s.unit_price_cents * 2) / 5;
        upsert_style(tx, client_id, s, "import");
    }
}

// Resolves the style by client, origin and normalized code, so that style must already have been
// seeded; the lookup result is dereferenced without a check.
void seed_slot(store::Tx& tx, const std::string& client_id, const std::string& origin, const std::string& code,
               int slot, const std::string& colour) {
    auto style = tx.query_one("SELECT id FROM styles WHERE client_id = ?1 AND origin_country = ?2 AND style_key = ?3",
                              {client_id, origin, normalize_style(code)});
    // Stores both the display form and the key form of the colour.
    tx.exec(
        "INSERT INTO colour_slots(id, style_id, slot, colour, colour_key, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {crypto::uuid_v4(), style->text("id"), std::int64_t{slot}, colour_display(colour), colour_key(colour),
         now_iso()});
}

// Matches the location name exactly, so it only finds sites added earlier in seed_demo.
std::string location_named(store::Tx& tx, const std::string& name) {
    return tx.query_one("SELECT id FROM locations WHERE name = ?1", {name})->text("id");
}

// A small fabric store that is alive: three lots, rolls in every status, a few movements.
void seed_fabric(store::Tx& tx) {
    // All fabric actions run as the inventory account, so seed_demo must add the accounts before
    // calling this.
    auto inventory = tx.query_one("SELECT id FROM users WHERE email = 'inventory@quenor.example'");
    const Actor staff{"", inventory->text("id"), Caller{}};
    // Each quantity becomes one roll, so rolls[n] below follows the order of the quantities list.
    // Each quantity is kept as a number and as std::to_string text; 52.4 becomes "52.400000".
    auto lot = [&](const std::string& name, const std::string& origin, const std::string& colour,
                   const std::string& composition, double gsm, double width, const std::string& width_unit,
                   const std::string& unit, std::vector<double> quantities, const std::string& location,
                   const std::string& rack, std::optional<std::string> style) {
        LotInput in;
        in.fabric_name = name;
        in.origin_country = origin;
        for (double q : quantities) in.quantities.push_back({q, std::to_string(q)});
        in.colour = colour;
        in.composition = composition;
        in.gsm = gsm;
        in.width_value = width;
        in.width_unit = width_unit;
        in.stock_unit = unit;
        in.supplier = "Lanka Textile Mills";
        in.location_id = location_named(tx, location);
        in.rack = rack;
        in.assigned_style = std::move(style);
        return create_fabric_lot(tx, staff, in);
    };
    // Assigned to H26001, which seed_styles creates before seed_fabric runs.
    const auto twill = lot("Cotton Twill", "Sri Lanka", "Navy", "100% Cotton", 220, 58, "in", "m",
                           {52.4, 49.8, 51.2, 50}, "Mississauga Fabric Store", "A-03", std::string("H26001"));
    const auto jersey = lot("Stretch Jersey", "Bangladesh", "Heather Grey", "95% Cotton 5% Elastane", 180, 160, "cm",
                            "yd", {60, 58.5, 61}, "Gazipur Fabric Store", "B-01", std::nullopt);
    const auto linen = lot("Linen Plain", "Sri Lanka", "Natural", "100% Linen", 150, 56, "in", "m", {40, 42.5},
                           "Katunayake Fabric Store", "C-02", std::string("H26018"));
    // Cuts 12.6 from the first roll, which holds 52.4, and then the whole 50 of the fourth roll.
    use_fabric(tx, staff, twill.rolls[0].barcode, 12.6, std::string("CUT-H26001-01"), std::string("CUT-H26001-01"));
    use_fabric(tx, staff, twill.rolls[3].barcode, 50, std::string("CUT-H26001-02"), std::string("CUT-H26001-02"));
    // These two calls leave one jersey roll reserved and one linen roll quarantined, so not every
    // roll keeps its default status.
    set_roll_status(tx, staff, jersey.rolls[1].barcode, "reserved", std::string("Reserved from Fabric Inventory"));
    set_roll_status(tx, staff, linen.rolls[1].barcode, "quarantine", std::string("Quarantined from Fabric Inventory"));
    // Moves a jersey roll out of its Gazipur lot location to the Mississauga store.
    move_roll(tx, staff, jersey.rolls[2].barcode, location_named(tx, "Mississauga Fabric Store"), std::string("A-04"),
              std::string("B12"));
}

}  // namespace

// Throws if either buyer code is present, before anything is written.
std::vector<DemoAccount> seed_demo(store::Tx& tx, const std::string& password_hash) {
    if (tx.query_one("SELECT 1 FROM buyers WHERE code IN ('NLA', 'MPO')"))
        throw std::invalid_argument("The demo company is already in this database.");

    // The returned id becomes the client_id for that buyer's styles, slots and SKUs.
    const std::string nla = add_buyer(tx, "NLA", "Northline Apparel", std::string("orders@northline.example"));
    const std::string mpo = add_buyer(tx, "MPO", "Maple & Pine Outfitters", std::string("buying@mapleandpine.example"));

    // Company sites shared by every buyer.
    add_location(tx, "Colombo Shipping Facility", "shipping_facility", std::nullopt, std::string("Sri Lanka"), false);
    // The first six sites have no buyer code and are shared by all buyers; the rest belong to NLA
    // or MPO.
    add_location(tx, "Dhaka Shipping Facility", "shipping_facility", std::nullopt, std::string("Bangladesh"), false);
    add_location(tx, "Quenor Canada Warehouse", "warehouse", std::nullopt, std::string("Canada"), true);
    add_location(tx, "Mississauga Fabric Store", "fabric_store", std::nullopt, std::string("Canada"), false);
    add_location(tx, "Katunayake Fabric Store", "fabric_store", std::nullopt, std::string("Sri Lanka"), false);
    add_location(tx, "Gazipur Fabric Store", "fabric_store", std::nullopt, std::string("Bangladesh"), false);
    // Each buyer's own sites in Canada.
    add_location(tx, "Northline Toronto Warehouse", "warehouse", std::string("NLA"), std::string("Canada"), true);
    add_location(tx, "Northline Queen Street Store", "retail_store", std::string("NLA"), std::string("Canada"), false);
    add_location(tx, "Northline Online Fulfilment", "online_fulfilment", std::string("NLA"), std::string("Canada"),
                 false);
    add_location(tx, "Maple & Pine Vancouver Warehouse", "warehouse", std::string("MPO"), std::string("Canada"), true);
    add_location(tx, "Maple & Pine Robson Street Store", "retail_store", std::string("MPO"), std::string("Canada"),
                 false);
    add_location(tx, "Maple & Pine Online Fulfilment", "online_fulfilment", std::string("MPO"), std::string("Canada"),
                 false);

    // Each tuple holds the email, the role, the buyer codes, the display name and the description
    // returned to the caller. The owner's buyer list is empty.
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>, std::string, std::string>>
        accounts = {
            {"owner@quenor.example",
             "owner",
             {},
             "Quenor Owner",
             "owner: every buyer's dashboards, shipments, stock and alerts"},
            {"shipment@quenor.example",
             "shipment_facility",
             {"NLA"},
             "Shipment Desk",
             "shipment staff, Northline Apparel: the open draft and confirmed shipments"},
            {"inventory@quenor.example",
             "inventory_manager",
             {"NLA"},
             "Inventory Desk",
             "inventory manager, Northline Apparel: receiving, stock, history, alerts"},
            {"sales@quenor.example",
             "sales_erp",
             {"NLA"},
             "Sales Desk",
             "sales staff, Northline Apparel: the sales and returns terminal"},
            {"group@quenor.example",
             "group",
             {"NLA", "MPO"},
             "Group Operations",
             "group staff, both buyers: shipments or inventory of the buyer chosen"},
            {"buyer@northline.example",
             "buyer",
             {"NLA"},
             "Northline Buyer",
             "buyer account, Northline Apparel: its stock and incoming pieces, read only"},
        };
    std::vector<DemoAccount> out;
    for (const auto& [email, role, buyers, name, what] : accounts) {
        // Every account gets the same password hash.
        add_account(tx, {email, role, buyers, name, password_hash, true});
        out.push_back({email, what});
    }

    // Seeds 270 styles. PO bases sit 200 apart; 90 styles in groups of five use PO-26100 to
    // PO-26117, so the ranges never overlap.
    seed_styles(tx, nla, "Sri Lanka", "H26", 90, 26100);
    seed_styles(tx, nla, "Bangladesh", "MC", 60, 26300);
    seed_styles(tx, mpo, "Sri Lanka", "MP26", 70, 26500);
    seed_styles(tx, mpo, "Bangladesh", "MPB", 50, 26700);
    // Only these five styles get slots 1 to 3. H26018 gets slots 1 and 7, which shows that slot
    // numbers need not be contiguous.
    for (const char* code : {"H26001", "H26002", "H26003", "H26004", "H26005"}) {
        seed_slot(tx, nla, "Sri Lanka", code, 1, "Black");
        seed_slot(tx, nla, "Sri Lanka", code, 2, "Navy");
        seed_slot(tx, nla, "Sri Lanka", code, 3, "White");
    }
    seed_slot(tx, nla, "Sri Lanka", "H26018", 1, "Black");
    seed_slot(tx, nla, "Sri Lanka", "H26018", 7, "Wine");
    seed_slot(tx, nla, "Bangladesh", "MC010", 1, "Heather Grey");
    // Every size of every seeded colour exists as a production SKU, so the scanner has garments.
    const std::vector<int> all_sizes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Covers exactly the styles given colour slots above, with the ten size indices 0 to 9.
    for (const char* code : {"H26001", "H26002", "H26003", "H26004", "H26005", "H26018"})
        ensure_style_skus(tx, nla, "Sri Lanka", code, all_sizes);
    ensure_style_skus(tx, nla, "Bangladesh", "MC010", all_sizes);
    // Runs after the locations, accounts and H26 styles it looks up exist.
    seed_fabric(tx);
    // Runs last, after all the base data above has been written.
    seed_demo_activity(tx);
    return out;
}

}  // namespace quenor::domain
