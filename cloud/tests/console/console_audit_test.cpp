// The console's audit list over HTTP: account changes made in the console (by the owner) and on
// the command line, and stock adjustments made in the inventory workspace, in one list, newest
// first, filtered by kind, person and time, a page at a time; bad filters are refused by name.
#include <gtest/gtest.h>

#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;

// The cloud and world are built once for the whole suite, so every test reads the same audit log.
// Setup makes one console account add, one command-line buyer and one stock adjustment, in that
// order.
class ConsoleAudit : public ::testing::Test {
protected:
    // Seeds a style, a SKU and a stock item of buyer A directly in the database, since the
    // adjustment needs an existing item to count.
    static void SetUpTestSuite() {
        cloud_ = new TestCloud();
        world_ = new World(make_world(*cloud_));
        // A garment of buyer A in stock at its warehouse, then counted by the inventory manager.
        {
            store::Tx tx(cloud_->db().connection(), store::TxMode::Write);
            tx.exec(
                "INSERT INTO styles(id, client_id, origin_country, style_code, style_key, ean_serial, source, "
                "created_at,"
                " updated_at) VALUES ('57000000-0000-4000-8000-000000000001', ?1, 'Sri Lanka', 'S1', 'S1', 9000001,"
                " 'import', 'now', 'now')",
                {world_->buyer_a});
            tx.exec(
                "INSERT INTO skus(barcode, client_id, style_id, slot, size, kind, created_at) VALUES ('2100000000001', "
                "?1,"
                " '57000000-0000-4000-8000-000000000001', 1, 'M', 'production', 'now')",
                {world_->buyer_a});
            // The item is placed at buyer A's warehouse. The audit row later shows a before of 0
            // and an after of 5.
            tx.exec(
                "INSERT INTO stock_items(id, client_id, barcode, location_id, created_at, updated_at)"
                " VALUES ('5c000000-0000-4000-8000-00000000000a', ?1, '2100000000001', ?2, 'now', 'now')",
                {world_->buyer_a, world_->warehouse_a});
            tx.commit();
        }
        // Made through the console, so its audit rows carry the owner. The add also issues a link,
        // and the person filter expects both actions.
        owner_add_ =
            cloud_->rpc(world_->token(Role::Owner), "quenor_console_account_add",
                        {{"p_email", "audited@world.example"}, {"p_role", "sales_erp"}, {"p_buyer_codes", {"BA"}}});
        cloud_->add_buyer("CL", "Added on the command line");
        // The adjustment is the last of the three setups, so it and the buyer add are the two
        // newest rows.
        adjust_ = cloud_->rpc(
            world_->token(Role::InventoryManager), "quenor_inventory_adjust_item_v299",
            {{"p_item_id", "5c000000-0000-4000-8000-00000000000a"}, {"p_new_qty", 5}, {"p_reason", "Shelf count"}});
    }
    // world_ is deleted before cloud_, the reverse of the order of creation.
    static void TearDownTestSuite() {
        delete world_;
        delete cloud_;
    }
    Reply audit(const json& args) { return cloud_->rpc(world_->token(Role::Owner), "quenor_console_audit", args); }
    std::string id_of(const std::string& email) {
        store::Tx tx(cloud_->db().connection(), store::TxMode::Read);
        return tx.query_one("SELECT id FROM users WHERE email = ?1", {email})->text("id");
    }

    // Static inline, so the fixture instances of all tests share the single cloud built in
    // SetUpTestSuite.
    static inline TestCloud* cloud_ = nullptr;
    static inline World* world_ = nullptr;
    static inline Reply owner_add_, adjust_;
};

TEST_F(ConsoleAudit, OneListOfWhoChangedWhatNewestFirst) {
    ASSERT_EQ(owner_add_.status, 200) << owner_add_.text;
    ASSERT_EQ(adjust_.status, 200) << adjust_.text;
    Reply all = audit(json::object());
    ASSERT_EQ(all.status, 200) << all.text;
    const json& rows = all.body["rows"];
    // At least the four rows made in setup: account_added, password_link, buyer_added and
    // stock_adjustment.
    ASSERT_GE(rows.size(), 4u);
    // Each at is compared with the next row's, so the whole list is non-increasing.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1]["at"], rows[i]["at"]) << "newest first";
    // The two newest changes were made within moments of each other (possibly the same millisecond).
    auto find = [&](const std::string& action) {
        // The lambda looks only at the two newest rows and returns null if the action is not
        // there; the order of those two is not fixed.
        for (std::size_t i = 0; i < 2; ++i)
            if (rows[i]["action"] == action) return rows[i];
        return json(nullptr);
    };
    const json stock = find("stock_adjustment");
    EXPECT_EQ(stock["kind"], "stock_adjustment");
    EXPECT_EQ(stock["by_email"], "inventory_manager@world.example");
    EXPECT_EQ(stock["buyer_code"], "BA");
    EXPECT_EQ(stock["subject"], "2100000000001");
    // before and after are text: the quantity before, 0, and the 5 sent as p_new_qty.
    EXPECT_EQ(stock["before"], "0");
    EXPECT_EQ(stock["after"], "5");
    // The note joins the location's name and the reason given.
    EXPECT_EQ(stock["note"], "Alpha Warehouse · Shelf count");
    const json buyer = find("buyer_added");
    EXPECT_EQ(buyer["by_email"], nullptr) << "the command line has no account";
    EXPECT_EQ(buyer["subject"], "CL");
}

TEST_F(ConsoleAudit, FilteredByKindPersonAndTime) {
    auto actions = [&](const json& args) {
        std::vector<std::string> out;
        Reply r = audit(args);
        EXPECT_EQ(r.status, 200) << r.text;
        for (const auto& row : r.body["rows"]) out.push_back(row["action"]);
        return out;
    };
    // The owner made only the account add, which shows up as two actions with the link newest. The
    // buyer and stock rows belong to others.
    const auto by_owner = actions({{"p_user_id", id_of("owner@world.example")}});
    EXPECT_EQ(by_owner, (std::vector<std::string>{"password_link", "account_added"}));
    const Reply accounts = audit({{"p_kind", "account"}});
    for (const auto& r : accounts.body["rows"]) EXPECT_EQ(r["kind"], "account");
    EXPECT_EQ(actions({{"p_kind", "stock_adjustment"}}), std::vector<std::string>{"stock_adjustment"});
    // close is a known kind with no rows, so the list comes back empty rather than refused.
    EXPECT_EQ(actions({{"p_kind", "close"}}), std::vector<std::string>{});
    // A from far ahead or a to far behind every row empties the list.
    EXPECT_EQ(actions({{"p_from", "2999-01-01T00:00:00.000Z"}}), std::vector<std::string>{});
    EXPECT_EQ(actions({{"p_to", "2000-01-01T00:00:00.000Z"}}), std::vector<std::string>{});
    EXPECT_EQ(actions({{"p_from", "2000-01-01T00:00:00.000Z"}, {"p_kind", "stock_adjustment"}}),
              std::vector<std::string>{"stock_adjustment"});

    // Pages: the second starts where the first ended.
    const json all = audit(json::object()).body["rows"];
    // more is true because the list holds at least four rows, more than a page of two. The second
    // page then starts at the third row of the unpaged list.
    Reply first = audit({{"p_limit", 2}});
    Reply second = audit({{"p_limit", 2}, {"p_offset", 2}});
    EXPECT_EQ(first.body["more"], true);
    ASSERT_EQ(second.body["rows"].size(), 2u);
    EXPECT_EQ(second.body["rows"][0], all[2]);

    // A date without a time is refused just like a word; the times must have the full form with
    // milliseconds and Z.
    const std::vector<std::pair<json, std::string>> refusals = {
        {{{"p_kind", "gossip"}},
         "The kind gossip is not one of account, buyer, location, registry, correction, delete, stock_adjustment or "
         "close."},
        {{{"p_from", "yesterday"}}, "The from time must be a time such as 2026-09-18T00:00:00.000Z."},
        {{{"p_to", "2026-09-18"}}, "The to time must be a time such as 2026-09-18T00:00:00.000Z."},
    };
    for (const auto& [args, message] : refusals) {
        Reply r = audit(args);
        EXPECT_EQ(r.status, 400) << args.dump();
        EXPECT_EQ(r.body["message"], message);
    }
}

}  // namespace quenor::testing
