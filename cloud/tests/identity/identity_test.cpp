// The effective-buyer rule for every kind of caller, including naming another buyer.
#include "domain/identity/identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/api_error.hpp"
#include "core/crypto.hpp"
#include "domain/identity/accounts.hpp"
#include "store/migrate.hpp"
#include "support/test_cloud.hpp"

namespace quenor::domain {

// Each test gets a fresh migrated scratch database with three buyers, A, B and C, and one group
// account. The group cases rely on C being outside that account's buyer list.
class EffectiveBuyer : public ::testing::Test {
protected:
    void SetUp() override {
        crypto::init();
        scratch_ = std::make_unique<quenor::testing::ScratchDatabase>();
        db_ = std::make_unique<store::Database>(scratch_->location());
        store::migrate(db_->connection());
        // Setup data is written in one transaction and committed before any test reads it.
        store::Tx tx(db_->connection(), store::TxMode::Write);
        a_ = add_buyer(tx, "A", "Alpha", std::nullopt);
        b_ = add_buyer(tx, "B", "Beta", std::nullopt);
        c_ = add_buyer(tx, "C", "Gamma", std::nullopt);
        group_ = add_account(tx, {"g@x.example", "group", {"A", "B"}, "", "h", true});
        tx.commit();
    }
    // The database is closed before its scratch location is released, the reverse of setup order.
    void TearDown() override {
        db_.reset();
        scratch_.reset();
    }
    // Every caller built here uses the group account's user id. Only the access type, role, tied
    // buyer, selection and fabric flag vary.
    Caller caller(AccessType t, std::optional<std::string> role, std::optional<std::string> client,
                  std::optional<std::string> selected = std::nullopt, bool fabric = false) {
        Caller c;
        c.user_id = group_;
        c.access_type = t;
        c.company_role = role;
        c.client_id = client;
        c.selected_client_id = selected;
        c.fabric_session = fabric;
        return c;
    }
    std::string path_, a_, b_, c_, group_;
    std::unique_ptr<quenor::testing::ScratchDatabase> scratch_;
    std::unique_ptr<store::Database> db_;
};

TEST_F(EffectiveBuyer, ResolvesOrRefusesForEveryKindOfCaller) {
    // An empty string stands for company-wide, because value_or("") turns a missing client id into
    // "".
    const std::string none;  // expected "company-wide"
    struct Case {
        const char* what;
        Caller c;
        std::optional<std::string> requested;
        std::string want_client;  // when allowed
        std::string want_code;    // when refused
    };
    // An empty requested id is treated like none, as in "staff: assigned". A group whose selected
    // buyer is no longer in its list fails like one with nothing selected.
    const Case cases[] = {
        {"buyer: own", caller(AccessType::Buyer, {}, a_), {}, a_, ""},
        {"buyer: own named", caller(AccessType::Buyer, {}, a_), a_, a_, ""},
        {"buyer: another", caller(AccessType::Buyer, {}, a_), b_, "", "QN201"},
        {"staff: assigned", caller(AccessType::Company, "inventory_manager", a_), std::string(""), a_, ""},
        {"staff: another", caller(AccessType::Company, "sales_erp", a_), b_, "", "QN201"},
        {"staff: no buyer", caller(AccessType::Company, "shipment_facility", {}), {}, "", "QN204"},
        {"owner: company-wide", caller(AccessType::Company, "owner", {}), {}, none, ""},
        {"owner: named", caller(AccessType::Company, "owner", {}), b_, b_, ""},
        {"owner: unknown", caller(AccessType::Company, "owner", {}), std::string("00000000-0000-4000-8000-000000000000"), "", "QN205"},
        {"owner tied: another", caller(AccessType::Company, "owner", a_), b_, "", "QN201"},
        {"group: selected", caller(AccessType::QuenorGlobal, {}, {}, b_), {}, b_, ""},
        {"group: named allowed", caller(AccessType::QuenorGlobal, {}, {}, a_), b_, b_, ""},
        {"group: named not allowed", caller(AccessType::QuenorGlobal, {}, {}, a_), c_, "", "QN202"},
        {"group: nothing selected", caller(AccessType::QuenorGlobal, {}, {}), {}, "", "QN203"},
        {"group: selection no longer allowed", caller(AccessType::QuenorGlobal, {}, {}, c_), {}, "", "QN203"},
        {"fabric session", caller(AccessType::Company, "inventory_manager", a_, {}, true), {}, "", "QN201"},
        {"no role", caller(AccessType::Company, {}, {}), {}, "", "QN201"},
    };
    // Each case runs in its own read transaction. A refusal must throw ApiError with the expected
    // code, and an allowance must return the expected buyer. An outcome of the wrong kind fails
    // one of the two checks.
    for (const auto& k : cases) {
        store::Tx tx(db_->connection(), store::TxMode::Read);
        try {
            const BuyerScope s = effective_buyer(tx, k.c, k.requested);
            EXPECT_TRUE(k.want_code.empty()) << k.what << ": allowed, expected " << k.want_code;
            EXPECT_EQ(s.client_id.value_or(""), k.want_client) << k.what;
        } catch (const ApiError& e) {
            EXPECT_EQ(e.code, k.want_code) << k.what << ": " << e.what();
        }
    }
}

// An owner's company-wide scope is refused when a single buyer is needed. Naming buyer B resolves
// to B.
TEST_F(EffectiveBuyer, SingleBuyerFunctionsRefuseCompanyWide) {
    store::Tx tx(db_->connection(), store::TxMode::Read);
    EXPECT_THROW(effective_single_buyer(tx, caller(AccessType::Company, "owner", {})), ApiError);
    EXPECT_EQ(effective_single_buyer(tx, caller(AccessType::Company, "owner", {}), b_), b_);
}

}  // namespace quenor::domain
