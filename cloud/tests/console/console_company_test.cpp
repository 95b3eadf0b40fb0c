// The company console's buyers, locations and style registry over HTTP: each field refused by
// name with nothing written, a location in use retired but never deleted nor moved to another
// buyer, the default kept until another takes its place, and a registry CSV previewed with its
// refused rows, refused as a whole, then applied once fixed, in one transaction.
#include <gtest/gtest.h>

#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;

// A fresh cloud and world for each test, since these tests add, retire and delete rows.
class ConsoleCompany : public ::testing::Test {
protected:
    void SetUp() override { world_ = make_world(cloud_); }

    // Defaults to an empty object, so reads such as quenor_console_company need no arguments.
    Reply console(const std::string& fn, const json& args = json::object()) {
        return cloud_.rpc(world_.token(Role::Owner), fn, args);
    }
    // Takes bound parameters too; the retire test uses them to count the stock rows at one
    // location.
    std::int64_t count(const std::string& sql, const std::vector<store::Value>& params = {}) {
        store::Tx tx(cloud_.db().connection(), store::TxMode::Read);
        // `sql` answers one number; it is read as the scalar subquery it is.
        return tx.query_one("SELECT (" + sql + ") AS n", params)->integer("n");
    }
    // Finds a location by exact name in a reply's locations list and returns JSON null when none
    // matches. The delete test compares that null with nullptr.
    json location(const json& company, const std::string& name) {
        for (const auto& l : company["locations"])
            if (l["name"] == name) return l;
        return nullptr;
    }

    TestCloud cloud_;
    World world_;
};

TEST_F(ConsoleCompany, BuyersAreAddedAndRenamedAndEveryBadFieldIsRefusedByName) {
    // The code ng-1 is stored as NG1, with the dash dropped and the letters uppercased. The name
    // is trimmed and the e-mail lowercased.
    Reply add = console("quenor_console_buyer_add",
                        {{"p_code", "ng-1"}, {"p_name", " Nordgren "}, {"p_email", "Orders@Nordgren.example"}});
    ASSERT_EQ(add.status, 200) << add.text;
    const auto& buyers = add.body["buyers"];
    const auto nordgren = std::find_if(buyers.begin(), buyers.end(), [](const json& b) { return b["code"] == "NG1"; });
    ASSERT_NE(nordgren, buyers.end());
    EXPECT_EQ((*nordgren)["name"], "Nordgren");
    EXPECT_EQ((*nordgren)["email"], "orders@nordgren.example");
    // Passing null for p_email clears the buyer's e-mail, which the count checks with IS NULL.
    Reply rename = console("quenor_console_buyer_rename",
                           {{"p_code", "NG1"}, {"p_name", "Nordgren Apparel"}, {"p_email", nullptr}});
    ASSERT_EQ(rename.status, 200) << rename.text;
    EXPECT_EQ(
        count("SELECT count(*) FROM buyers WHERE code = 'NG1' AND name = 'Nordgren Apparel' AND buyer_email IS NULL"),
        1);

    // Taken after the add, so the six refused calls below must leave it unchanged.
    const std::int64_t before = count("SELECT count(*) FROM buyers");
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {"quenor_console_buyer_add",
         {{"p_code", "BA"}, {"p_name", "Again"}},
         "A buyer with the code BA already exists."},
        {"quenor_console_buyer_add",
         {{"p_code", "--"}, {"p_name", "Dashes"}},
         "The buyer code -- needs 1 to 12 letters or digits."},
        {"quenor_console_buyer_add",
         {{"p_code", "ABCDEFGHIJKLM"}, {"p_name", "Long"}},
         "The buyer code ABCDEFGHIJKLM needs 1 to 12 letters or digits."},
        {"quenor_console_buyer_add", {{"p_code", "NEW"}, {"p_name", "  "}}, "The buyer name is required."},
        {"quenor_console_buyer_add",
         {{"p_code", "NEW"}, {"p_name", "New"}, {"p_email", "nobody"}},
         "The buyer e-mail nobody is not a valid address."},
        {"quenor_console_buyer_rename", {{"p_code", "ZZ"}, {"p_name", "Ghost"}}, "There is no buyer with the code ZZ."},
    };
    // The cases are a duplicate code, a code with no letters or digits, a 13-character code, a
    // name of spaces only, a bad e-mail, and a rename of an unknown code.
    for (const auto& [fn, args, message] : cases) {
        Reply r = console(fn, args);
        EXPECT_EQ(r.status, 400) << args.dump();
        EXPECT_EQ(r.body["message"], message) << args.dump();
    }
    EXPECT_EQ(count("SELECT count(*) FROM buyers"), before);
    // The refused calls wrote no audit rows, so only the add and the rename are counted.
    EXPECT_EQ(count("SELECT count(*) FROM admin_changes WHERE kind = 'buyer' AND user_id IS NOT NULL"), 2)
        << "the add and the rename are audited with the owner who made them";
}

TEST_F(ConsoleCompany, LocationsAreAddedAndEditedAndTheDefaultMovesOnlyToAnother) {
    // The lowercase ba and canada come back as BA and Canada. p_default true makes the outlet
    // buyer A's default and clears the warehouse's flag.
    Reply add = console("quenor_console_location_add", {{"p_name", "Alpha Outlet"},
                                                        {"p_type", "retail_store"},
                                                        {"p_buyer_code", "ba"},
                                                        {"p_origin", "canada"},
                                                        {"p_default", true}});
    ASSERT_EQ(add.status, 200) << add.text;
    const json outlet = location(add.body, "Alpha Outlet");
    EXPECT_EQ(outlet["buyer_code"], "BA");
    EXPECT_EQ(outlet["origin"], "Canada");
    EXPECT_EQ(outlet["is_default"], true);
    EXPECT_EQ(location(add.body, "Alpha Warehouse")["is_default"], false) << "one default per buyer";
    // The buyer's workspaces now start at the new default.
    Reply ctx = cloud_.rpc(world_.token(Role::InventoryManager), "quenor_company_session_context_v299");
    // The inventory manager works for buyer A, so its session context now starts at the outlet.
    EXPECT_EQ(ctx.body["default_location_id"], outlet["id"]);

    // Clearing the flag on the current default is refused: a buyer keeps its default until another
    // location takes it over.
    Reply undefault = console("quenor_console_location_edit", {{"p_location_id", outlet["id"]},
                                                               {"p_name", "Alpha Outlet"},
                                                               {"p_type", "retail_store"},
                                                               {"p_buyer_code", "BA"},
                                                               {"p_default", false}});
    EXPECT_EQ(undefault.body["message"],
              "Alpha Outlet is the default location. Make another location the default first.");
    // Making the warehouse the default moves the flag off the outlet within this single edit.
    Reply edit = console("quenor_console_location_edit", {{"p_location_id", world_.warehouse_a},
                                                          {"p_name", "Alpha Main Warehouse"},
                                                          {"p_type", "warehouse"},
                                                          {"p_buyer_code", "BA"},
                                                          {"p_origin", "Canada"},
                                                          {"p_default", true}});
    ASSERT_EQ(edit.status, 200) << edit.text;
    EXPECT_EQ(location(edit.body, "Alpha Main Warehouse")["is_default"], true);
    EXPECT_EQ(location(edit.body, "Alpha Outlet")["is_default"], false);

    const std::int64_t before = count("SELECT count(*) FROM locations");
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"p_name", ""}, {"p_type", "warehouse"}}, "The location name is required."},
        {{{"p_name", "Moon Base"}, {"p_type", "moon"}},
         "The location type moon is not known. Use warehouse, shipping_facility, retail_store, online_fulfilment or "
         "fabric_store."},
        {{{"p_name", "Kathmandu"}, {"p_type", "warehouse"}, {"p_origin", "Nepal"}},
         "The location origin Nepal is not known. Use Canada, Sri Lanka or Bangladesh."},
        {{{"p_name", "Nowhere"}, {"p_type", "warehouse"}, {"p_buyer_code", "ZZ"}},
         "There is no buyer with the code ZZ."},
        {{{"p_name", "alpha store"}, {"p_type", "retail_store"}, {"p_buyer_code", "BA"}},
         "There is already a location named alpha store for this buyer."},
    };
    // The last case names a location buyer A already has, in different case. So names are compared
    // regardless of case within a buyer, and the message repeats the name as sent.
    for (const auto& [args, message] : cases) {
        Reply r = console("quenor_console_location_add", args);
        EXPECT_EQ(r.status, 400) << args.dump();
        EXPECT_EQ(r.body["message"], message) << args.dump();
    }
    // None of the five refused adds wrote a location.
    EXPECT_EQ(count("SELECT count(*) FROM locations"), before);
}

TEST_F(ConsoleCompany, ALocationInUseIsRetiredNeverDeletedNorMovedToAnotherBuyer) {
    // Alpha Store holds stock; Beta Store holds nothing.
    const std::string store_a = location(console("quenor_console_company").body, "Alpha Store")["id"];
    // Beta Store holds nothing, so it can be deleted at the end of the test.
    const std::string store_b = location(console("quenor_console_company").body, "Beta Store")["id"];
    {
        // Seeds a style, a SKU and a stock item of buyer A at Alpha Store, which makes the store
        // count as in use.
        store::Tx tx(cloud_.db().connection(), store::TxMode::Write);
        tx.exec(
            "INSERT INTO styles(id, client_id, origin_country, style_code, style_key, ean_serial, source, created_at, "
            "updated_at)"
            " VALUES ('57000000-0000-4000-8000-000000000001', ?1, 'Sri Lanka', 'S1', 'S1', 9000001, 'import', 'now', "
            "'now')",
            {world_.buyer_a});
        tx.exec(
            "INSERT INTO skus(barcode, client_id, style_id, slot, size, kind, created_at)"
            " VALUES ('2100000000001', ?1, '57000000-0000-4000-8000-000000000001', 1, 'M', 'production', 'now')",
            {world_.buyer_a});
        tx.exec(
            "INSERT INTO stock_items(id, client_id, barcode, location_id, created_at, updated_at)"
            " VALUES ('5c000000-0000-4000-8000-00000000000a', ?1, '2100000000001', ?2, 'now', 'now')",
            {world_.buyer_a, store_a});
        tx.commit();
    }
    EXPECT_EQ(location(console("quenor_console_company").body, "Alpha Store")["in_use"], true);
    // The delete is refused with advice to retire, and the stock row is left where it is.
    Reply del = console("quenor_console_location_delete", {{"p_location_id", store_a}});
    EXPECT_EQ(del.body["message"],
              "Alpha Store holds stock, shipments or fabric rolls, so it cannot be deleted. Retire it instead.");
    // Moving the store to buyer BB is refused, because it holds stock.
    Reply move = console(
        "quenor_console_location_edit",
        {{"p_location_id", store_a}, {"p_name", "Alpha Store"}, {"p_type", "retail_store"}, {"p_buyer_code", "BB"}});
    EXPECT_EQ(move.body["message"], "Alpha Store holds stock or shipments, so its buyer cannot change.");
    // Retiring the default location is refused with the same sentence as clearing its default
    // flag.
    Reply default_retire =
        console("quenor_console_location_retire", {{"p_location_id", world_.warehouse_a}, {"p_retired", true}});
    EXPECT_EQ(default_retire.body["message"],
              "Alpha Warehouse is the default location. Make another location the default first.");

    // Retiring keeps the row. Its active flag turns false, the app's lists drop it, and its stock
    // stays.
    Reply retire = console("quenor_console_location_retire", {{"p_location_id", store_a}, {"p_retired", true}});
    ASSERT_EQ(retire.status, 200) << retire.text;
    EXPECT_EQ(location(retire.body, "Alpha Store")["active"], false);
    const json ctx = cloud_.rpc(world_.token(Role::SalesErp), "quenor_company_session_context_v299").body;
    for (const auto& l : ctx["locations"])
        EXPECT_NE(l["name"], "Alpha Store") << "a retired location leaves the app's lists";
    EXPECT_EQ(count("SELECT count(*) FROM stock_items WHERE location_id = ?1", {store_a}), 1) << "its history stays";
    // p_retired false restores it. The retire, this restore and the delete below are the three
    // audited actions counted at the end.
    EXPECT_EQ(console("quenor_console_location_retire", {{"p_location_id", store_a}, {"p_retired", false}}).status,
              200);

    // Beta Store holds nothing, so it is deleted outright and leaves the company listing.
    Reply gone = console("quenor_console_location_delete", {{"p_location_id", store_b}});
    ASSERT_EQ(gone.status, 200) << gone.text;
    EXPECT_EQ(location(gone.body, "Beta Store"), nullptr);
    EXPECT_EQ(count("SELECT count(*) FROM admin_changes WHERE kind = 'location' AND action IN"
                    " ('location_retired', 'location_restored', 'location_deleted')"),
              3);
}

TEST_F(ConsoleCompany, ARegistryFileWithABadRowIsPreviewedAndRefusedWholeThenAppliedOnceFixed) {
    // Seeds H1 for buyer BA at 24.00 with a file that has no header line. The files below
    // therefore change H1 and add H2.
    cloud_.rpc(world_.token(Role::Owner), "quenor_console_styles_apply",
               {{"p_buyer_code", "BA"}, {"p_csv", "Sri Lanka,H1,Tee,Knit,2026,PO-1,24.00,9.00\n"}});
    const std::string header = "origin,style code,name,department,year,PO number,unit price,unit cost\n";
    const std::string good = "Sri Lanka,H1,Tee,Knit,2026,PO-1,26.00,9.00\nBangladesh,H2,Shirt,Woven,2026,PO-2,39,14\n";
    const std::string bad = header + good + "Nepal,H3,Hoodie,Fleece,2026,PO-3,abc,\n";
    const std::int64_t styles = count("SELECT count(*) FROM styles");

    Reply preview = console("quenor_console_styles_preview", {{"p_buyer_code", "BA"}, {"p_csv", bad}});
    ASSERT_EQ(preview.status, 200) << preview.text;
    EXPECT_EQ(preview.body["added"].size(), 1u);
    ASSERT_EQ(preview.body["changed"].size(), 1u);
    // Prices come back as amounts, while the table holds cents: 24.0 here is the 2400 read below.
    EXPECT_EQ(preview.body["changed"][0]["unit_price_before"], 24.0);
    EXPECT_EQ(preview.body["changed"][0]["unit_price_after"], 26.0);
    ASSERT_EQ(preview.body["refused"].size(), 2u);
    EXPECT_EQ(preview.body["refused"][0],
              (json{{"line", 4}, {"reason", "The origin \"Nepal\" is not Sri Lanka or Bangladesh."}}));
    EXPECT_EQ(preview.body["refused"][1],
              (json{{"line", 4}, {"reason", "The unit price \"abc\" is not an amount such as 12.50."}}));

    // Applying the same file writes nothing, not even its good rows. The message reports 2, the
    // number of refused entries in the preview.
    Reply apply_bad = console("quenor_console_styles_apply", {{"p_buyer_code", "BA"}, {"p_csv", bad}});
    EXPECT_EQ(apply_bad.status, 400);
    EXPECT_EQ(apply_bad.body["message"],
              "Nothing was imported: 2 row(s) are refused. Fix them and upload the file again.");
    EXPECT_EQ(count("SELECT count(*) FROM styles"), styles);
    // H1 keeps the 2400 cents from the seed apply.
    EXPECT_EQ(count("SELECT unit_price_cents FROM styles WHERE style_key = 'H1'"), 2400)
        << "nothing of the bad file was written";

    Reply apply = console("quenor_console_styles_apply", {{"p_buyer_code", "BA"}, {"p_csv", header + good}});
    ASSERT_EQ(apply.status, 200) << apply.text;
    // Once the bad row is gone, the apply reports H2 added and H1 updated.
    EXPECT_EQ(apply.body, (json{{"added", 1}, {"updated", 1}}));
    EXPECT_EQ(count("SELECT unit_price_cents FROM styles WHERE style_key = 'H1'"), 2600);
    // Two imports are audited with the owner: the seed apply and this one. The refused apply added
    // none.
    EXPECT_EQ(count("SELECT count(*) FROM admin_changes WHERE action = 'styles_imported' AND user_id IS NOT NULL"), 2);

    // The file as the console sends it: text, without NUL, within the limit; a buyer that exists.
    const std::vector<std::pair<json, std::string>> refusals = {
        {{{"p_buyer_code", "BA"}, {"p_csv", 7}}, "The value for p_csv must be text."},
        {{{"p_buyer_code", "BA"}, {"p_csv", std::string("Sri Lanka,H9\0,x", 15)}},
         "The file must be CSV text without control characters such as NUL."},
        {{{"p_buyer_code", "BA"}, {"p_csv", std::string(700 * 1024, 'a')}},
         "The file is larger than 640 KB. Split it, or import it with quenor-cloud styles import."},
        {{{"p_buyer_code", "ZZ"}, {"p_csv", good}}, "There is no buyer with the code ZZ."},
        {{{"p_buyer_code", "BA"}, {"p_csv", header}}, "The file holds no styles."},
    };
    // The refusals cover a value that is not text, and a NUL inside the text: the string is built
    // with an explicit length of 15 so the NUL is kept. They also cover 700 KB against the 640 KB
    // limit, an unknown buyer, and a file of only a header.
    for (const auto& [args, message] : refusals) {
        Reply r = console("quenor_console_styles_apply", args);
        EXPECT_EQ(r.status, 400) << message;
        EXPECT_EQ(r.body["message"], message);
    }
}

}  // namespace quenor::testing
