// The shipment status words of the table the page's tests read too (testdata/shipment-statuses.json):
// the same words in the same order, the same open draft, and a database that stores exactly them.
#include "domain/shipments/shipment_status.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "store/migrate.hpp"
#include "support/test_cloud.hpp"

namespace quenor::domain {
namespace {

nlohmann::json status_table() {
    std::ifstream file(QUENOR_TESTDATA_DIR "/shipment-statuses.json");
    EXPECT_TRUE(file) << "testdata/shipment-statuses.json";
    return nlohmann::json::parse(file);
}

TEST(ShipmentStatus, WordsAndOpenDraftAreThoseOfTheSharedTable) {
    const auto table = status_table();
    const ShipmentStatus all[] = {ShipmentStatus::Building, ShipmentStatus::Dispatched, ShipmentStatus::Receiving,
                                  ShipmentStatus::Closed};
    ASSERT_EQ(table["statuses"].size(), std::size(all));
    for (std::size_t i = 0; i < std::size(all); ++i) {
        const auto& row = table["statuses"][i];
        const std::string word = row["status"];
        EXPECT_EQ(word, status_text(all[i]));
        EXPECT_EQ(!row["confirmed"].get<bool>(), is_building(word)) << word;
    }
    for (const auto& other : table["other_words"]) EXPECT_FALSE(is_building(other.get<std::string>())) << other;
}

// The schema's own lists of statuses: each word of the table is stored, every other word refused.
TEST(ShipmentStatus, TheDatabaseStoresExactlyTheWordsOfTheSharedTable) {
    const auto table = status_table();
    quenor::testing::ScratchDatabase scratch;  // on the engine the tests run on
    store::Database db(scratch.location());
    store::migrate(db.connection());
    {
        store::Tx tx(db.connection(), store::TxMode::Write);
        tx.exec(
            "INSERT INTO buyers(id, code, name, created_at) VALUES ('b1', 'B1', 'Buyer', '2026-01-01T00:00:00.000Z')");
        tx.commit();
    }
    int n = 0;
    // Stores one shipment of that status in `shipments_table`; whether the database took it.
    auto stores = [&](const std::string& shipments_table, const std::string& word) {
        const std::string id = "s" + std::to_string(++n);
        try {
            store::Tx tx(db.connection(), store::TxMode::Write);
            tx.exec("INSERT INTO " + shipments_table +
                        "(id, client_id, origin_country, status, reference, created_at)"
                        " VALUES (?1, 'b1', 'Sri Lanka', ?2, ?3, '2026-01-01T00:00:00.000Z')",
                    {id, word, word == "building" ? store::Value(nullptr) : store::Value("R-" + id)});
            tx.commit();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    for (const auto& row : table["statuses"]) EXPECT_TRUE(stores("shipments", row["status"])) << row["status"];
    for (const auto& word : table["sample_statuses"]) EXPECT_TRUE(stores("sample_shipments", word)) << word;
    for (const auto& row : table["statuses"]) {
        const bool sample = std::find(table["sample_statuses"].begin(), table["sample_statuses"].end(),
                                      row["status"]) != table["sample_statuses"].end();
        if (!sample) EXPECT_FALSE(stores("sample_shipments", row["status"])) << row["status"];
    }
    for (const auto& word : table["other_words"]) {
        EXPECT_FALSE(stores("shipments", word)) << word;
        EXPECT_FALSE(stores("sample_shipments", word)) << word;
    }
}

}  // namespace
}  // namespace quenor::domain
