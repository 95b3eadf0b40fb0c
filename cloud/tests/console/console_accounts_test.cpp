// The company console's accounts over HTTP: adding an account that chooses its own password
// through a set-password link, links that refuse reuse, expiry, replacement and another account,
// role and buyer changes, disabling and enabling (which end sign-ins), the last active owner and
// the owner signed in, the search, and every field refused by name with nothing written.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;

namespace {

// The e-mail and token of a set-password link as the console gets it.
struct Link {
    // email is taken from the answer's link.email field, not parsed out of the URL; token is the
    // whole rest of the URL after "&token=", so anything after the token would become part of it.
    std::string email, token;
};

// link_of reads the link object of a console answer and returns the pair that set_password posts
// back. If the URL does not have the expected form, it records a non-fatal failure but still
// returns a Link.
Link link_of(const json& answer) {
    const std::string url = answer.at("link").at("url").get<std::string>();
    // rfind with start position 0 can only match at the very beginning, so this is a starts-with
    // test on the set-password path with the e-mail in its fragment.
    EXPECT_EQ(url.rfind("/set-password#email=", 0), 0u) << url;
    const auto token_at = url.find("&token=");
    // The +7 skips the seven characters of "&token="; a URL ending "&token=abc" yields the token
    // "abc".
    return {answer.at("link").at("email").get<std::string>(), url.substr(token_at + 7)};
}

}  // namespace

// gtest builds a new fixture object for each test, so every test gets its own TestCloud and world.
// Disabled accounts, second owners and used links therefore never carry over from one test to the
// next.
class ConsoleAccounts : public ::testing::Test {
protected:
    // make_world needs the running cloud_, which the constructor has already built by the time
    // SetUp runs.
    void SetUp() override { world_ = make_world(cloud_); }

    // Every console call below runs as the world's owner. So the refusals about "the account you
    // are signed in with" concern the account of this token.
    const std::string& owner() const { return world_.token(Role::Owner); }
    // The tests read only the reply's status and message, so a refused call and a successful one
    // take the same path here.
    Reply console(const std::string& fn, const json& args) { return cloud_.rpc(owner(), fn, args); }
    // Posted straight to the auth endpoint rather than as an RPC, with no owner token. Without a
    // password the call only checks the link and answers with its e-mail; with one it tries to set
    // that password.
    Reply set_password(const Link& l, const std::optional<std::string>& password = std::nullopt) {
        json body = {{"email", l.email}, {"token", l.token}};
        if (password) body["password"] = *password;
        return cloud_.post_json("/auth/v1/set-password", body);
    }
    // Reads the id straight from the users table in a read transaction. The result is dereferenced
    // without a check, so the e-mail must belong to an existing account.
    std::string id_of(const std::string& email) {
        store::Tx tx(cloud_.db().connection(), store::TxMode::Read);
        return tx.query_one("SELECT id FROM users WHERE email = ?1", {email})->text("id");
    }
    // Any query that answers a single value can be read as n this way, whether or not it is a
    // count.
    std::int64_t count(const std::string& sql) {
        store::Tx tx(cloud_.db().connection(), store::TxMode::Read);
        // `sql` answers one number; it is read as the scalar subquery it is.
        return tx.query_one("SELECT (" + sql + ") AS n")->integer("n");
    }

    // cloud_ is declared before world_, so it is built first and destroyed last, and the world
    // never outlives the cloud it was made in.
    TestCloud cloud_;
    World world_;
};

// Walks one link through its whole life: a check, a password too short, a good password, a sign-in
// and then a reuse.
TEST_F(ConsoleAccounts, ANewAccountChoosesItsPasswordThroughItsLinkOnceAndSignsIn) {
    // The e-mail is sent padded with spaces and in mixed case, and the buyer code in lower case.
    // The checks below show that the service trims and lowercases the e-mail and uppercases the
    // code.
    Reply add = console("quenor_console_account_add", {{"p_email", " New.Clerk@World.Example "},
                                                       {"p_display_name", "New Clerk"},
                                                       {"p_role", "sales_erp"},
                                                       {"p_buyer_codes", {"ba"}}});
    ASSERT_EQ(add.status, 200) << add.text;
    EXPECT_EQ(add.body["account"]["email"], "new.clerk@world.example");
    // no_password: the account exists but cannot sign in until its link is used.
    EXPECT_EQ(add.body["account"]["state"], "no_password");
    EXPECT_EQ(add.body["account"]["buyer_codes"], json::array({"BA"}));
    const Link link = link_of(add.body);
    EXPECT_EQ(cloud_.password_grant(link.email, "").status, 400) << "no password works before one is chosen";

    // A check without a password answers 200 with the e-mail but must leave the link unused, since
    // the same link sets the password below.
    Reply check = set_password(link);
    ASSERT_EQ(check.status, 200) << check.text;
    EXPECT_EQ(check.body["email"], link.email);
    // The refused short password must also leave the link unused; otherwise the good password on
    // the next call would be refused as a reuse.
    Reply weak = set_password(link, "short");
    EXPECT_EQ(weak.status, 400);
    EXPECT_EQ(weak.body["message"], "A password needs at least 8 characters.");
    Reply set = set_password(link, "Clerk-floor-2026");
    ASSERT_EQ(set.status, 200) << set.text;
    EXPECT_EQ(
        set.body["message"],
        "Your password is set. Sign in to Quenor Global Inventory with new.clerk@world.example and the new password.");

    // Signing in with the chosen password shows that the link set it. The session context then
    // shows the role given, and the buyer code BA resolved to world_.buyer_a.
    const Session s = cloud_.sign_in(link.email, "Clerk-floor-2026");
    Reply context = cloud_.rpc(s.access_token, "quenor_company_session_context_v299");
    EXPECT_EQ(context.body["company_role"], "sales_erp");
    EXPECT_EQ(context.body["client_id"], world_.buyer_a);
    // Reusing a link that has already been used gets its own sentence, different from the sentence
    // for a link that is not valid.
    Reply again = set_password(link, "Another-2026-pass");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body["message"], "This set-password link has already been used. Ask the owner for a new one.");
    // Only the token's hash is kept.
    store::Tx tx(cloud_.db().connection(), store::TxMode::Read);
    // The raw token must match no stored row, while its sha256_hex must match one.
    EXPECT_FALSE(tx.query_one("SELECT 1 FROM password_links WHERE token_hash = ?1", {link.token}));
    EXPECT_TRUE(tx.query_one("SELECT 1 FROM password_links WHERE token_hash = ?1", {crypto::sha256_hex(link.token)}));
}

// Two links are issued for one account, and the newer replaces the older. The old password keeps
// working until a link is actually used.
TEST_F(ConsoleAccounts, AResetLinkKeepsTheOldPasswordUntilUsedAndRefusesEveryWrongUse) {
    const std::string sales = world_.email.at(Role::SalesErp);
    const std::string sales_id = id_of(sales);
    // first and second are issued back to back for the same account. Only second is still usable
    // afterwards, which the refusals and the successful set below show between them.
    const Link first = link_of(console("quenor_console_password_link", {{"p_user_id", sales_id}}).body);
    const Link second = link_of(console("quenor_console_password_link", {{"p_user_id", sales_id}}).body);
    EXPECT_EQ(cloud_.password_grant(sales, kTestPassword).status, 200)
        << "the old password works until a new one is set";

    // link, e-mail it is used for, what the service says
    const Link wrong_account = {world_.email.at(Role::InventoryManager), second.token};
    const Link garbage = {sales, "not-a-token"};
    const std::vector<std::pair<Link, std::string>> refusals = {
        {first, "This set-password link is not valid. Ask the owner for a new one."},  // replaced by the second
        {wrong_account, "This set-password link belongs to another account."},
        {garbage, "This set-password link is not valid. Ask the owner for a new one."},
    };
    // Each refusal must leave second unused, since second succeeds right after the loop with the
    // same new password.
    for (const auto& [link, message] : refusals) {
        Reply r = set_password(link, "Sales-new-2026");
        EXPECT_EQ(r.status, 400) << link.email;
        EXPECT_EQ(r.body["message"], message) << link.email;
    }

    ASSERT_EQ(set_password(second, "Sales-new-2026").status, 200);
    EXPECT_EQ(cloud_.password_grant(sales, kTestPassword).status, 400) << "the old password is refused";
    EXPECT_EQ(cloud_.password_grant(sales, "Sales-new-2026").status, 200);
    EXPECT_EQ(cloud_.rpc(world_.token(Role::SalesErp), "quenor_company_session_context_v299").status, 401)
        << "a new password ends the sign-ins made with the old one";

    // An expired link, and a link of an account disabled since.
    const Link late = link_of(console("quenor_console_password_link", {{"p_user_id", sales_id}}).body);
    {
        store::Tx tx(cloud_.db().connection(), store::TxMode::Write);
        // The row is found by the token's hash, since that is the form stored. Shifting expires_at
        // back by 86401 makes the link read as expired.
        tx.exec("UPDATE password_links SET expires_at = expires_at - 86401 WHERE token_hash = ?1",
                {crypto::sha256_hex(late.token)});
        // The change is committed before the HTTP call so that the service sees the earlier
        // expiry.
        tx.commit();
    }
    // Even the check call, with no password, reports the expiry.
    EXPECT_EQ(set_password(late).body["message"], "This set-password link has expired. Ask the owner for a new one.");
    // This link is issued while the account is still active. Disabling the account afterwards must
    // make even this already issued link refuse a password.
    const Link before_disable = link_of(console("quenor_console_password_link", {{"p_user_id", sales_id}}).body);
    ASSERT_EQ(console("quenor_console_account_disable", {{"p_user_id", sales_id}}).status, 200);
    EXPECT_EQ(set_password(before_disable, "Sales-new-2027").status, 400);
    // Once the account is disabled, issuing a new link is refused outright, and the account's
    // e-mail appears in the sentence.
    Reply refused_link = console("quenor_console_password_link", {{"p_user_id", sales_id}});
    EXPECT_EQ(refused_link.body["message"],
              "The account " + sales + " is disabled. Enable it before sending it a set-password link.");
}

// Without the apikey header the exchange answers 401. With the key but a body that is not JSON
// ("{" alone), it answers 400.
TEST_F(ConsoleAccounts, TheSetPasswordExchangeNeedsTheKeyAndJson) {
    EXPECT_EQ(cloud_.request("POST", "/auth/v1/set-password", R"({"email":"a@b.c","token":"x"})").status, 401);
    Reply bad = cloud_.request("POST", "/auth/v1/set-password", "{", {{"apikey", cloud_.api_key()}});
    EXPECT_EQ(bad.status, 400);
}

// Uses the inventory manager's session from the world to show that disabling ends it on both
// fronts, the access token and the refresh token. A new password sign-in is refused as banned.
TEST_F(ConsoleAccounts, DisablingEndsSignInsAndEnablingLetsTheAccountBackIn) {
    const std::string id = id_of(world_.email.at(Role::InventoryManager));
    const Session inventory = world_.session.at(Role::InventoryManager);
    Reply off = console("quenor_console_account_disable", {{"p_user_id", id}});
    ASSERT_EQ(off.status, 200) << off.text;
    EXPECT_EQ(off.body["account"]["state"], "disabled");
    EXPECT_EQ(cloud_.rpc(inventory.access_token, "quenor_company_session_context_v299").status, 401);
    // The refresh token is refused as well, so the ended session cannot be renewed.
    EXPECT_EQ(cloud_.refresh_grant(inventory.refresh_token).status, 400);
    EXPECT_EQ(cloud_.password_grant(world_.email.at(Role::InventoryManager), kTestPassword).body["msg"],
              "User is banned");
    // Enabling brings back password sign-in with the unchanged test password; the old session is
    // not checked again.
    ASSERT_EQ(console("quenor_console_account_enable", {{"p_user_id", id}}).body["account"]["state"], "active");
    EXPECT_EQ(cloud_.password_grant(world_.email.at(Role::InventoryManager), kTestPassword).status, 200);
}

// Moves the sales_erp account to the inventory_manager role at buyer BB. Its old token stops
// working, and a fresh sign-in lands in the new role and with the new buyer.
TEST_F(ConsoleAccounts, ARoleOrBuyerChangeSignsTheAccountOutIntoItsNewWorkspace) {
    const std::string email = world_.email.at(Role::SalesErp);
    Reply change = console("quenor_console_account_change", {{"p_user_id", id_of(email)},
                                                             {"p_role", "inventory_manager"},
                                                             {"p_buyer_codes", {"BB"}},
                                                             {"p_display_name", "Moved to stock"}});
    ASSERT_EQ(change.status, 200) << change.text;
    EXPECT_EQ(change.body["account"]["role"], "inventory_manager");
    EXPECT_EQ(change.body["account"]["buyer_codes"], json::array({"BB"}));
    // The old token was issued under the old role and buyer, so it must be refused rather than
    // keep serving the old workspace.
    EXPECT_EQ(cloud_.rpc(world_.token(Role::SalesErp), "quenor_company_session_context_v299").status, 401);
    const Session s = cloud_.sign_in(email);
    Reply context = cloud_.rpc(s.access_token, "quenor_company_session_context_v299");
    EXPECT_EQ(context.body["company_role"], "inventory_manager");
    EXPECT_EQ(context.body["client_id"], world_.buyer_b);

    // Group staff get the buyers they may choose.
    Reply group = console(
        "quenor_console_account_change",
        {{"p_user_id", id_of(world_.email.at(Role::Group))}, {"p_role", "group"}, {"p_buyer_codes", {"BA", "BB"}}});
    EXPECT_EQ(group.body["account"]["buyer_codes"], json::array({"BA", "BB"}));
    const Session g = cloud_.sign_in(world_.email.at(Role::Group));
    // The portal context lists exactly the two buyers just assigned.
    EXPECT_EQ(cloud_.rpc(g.access_token, "quenor_inventory_portal_context_v426").body["buyers"].size(), 2u);
}

// While the signed-in owner is the only active owner, it can be neither disabled nor demoted. Once
// a second owner exists, it still cannot do either to itself.
TEST_F(ConsoleAccounts, TheLastActiveOwnerAndTheOwnerSignedInStay) {
    const std::string me = id_of(world_.email.at(Role::Owner));
    // The sentence names the e-mail of the owner that would be lost.
    const std::string last = "owner@world.example is the last active owner. Make another account an owner first.";
    EXPECT_EQ(console("quenor_console_account_disable", {{"p_user_id", me}}).body["message"], last);
    // Demoting to sales_erp is refused with the same sentence as disabling, since either would
    // leave no active owner.
    EXPECT_EQ(console("quenor_console_account_change",
                      {{"p_user_id", me}, {"p_role", "sales_erp"}, {"p_buyer_codes", {"BA"}}})
                  .body["message"],
              last);

    // With a second owner, neither may disable or demote the one signed in; each may the other.
    const Link second = link_of(
        console("quenor_console_account_add", {{"p_email", "second.owner@world.example"}, {"p_role", "owner"}}).body);
    // After the second owner has set a password, the refusals for the first owner switch from the
    // last-owner sentence to the signed-in-account sentence.
    ASSERT_EQ(set_password(second, "Second-owner-26").status, 200);
    const std::string yourself =
        "You cannot disable the account you are signed in with, nor change its role or buyers.";
    EXPECT_EQ(console("quenor_console_account_disable", {{"p_user_id", me}}).body["message"], yourself);
    // Even keeping the owner role, a change of one's own account that sends buyers is refused.
    EXPECT_EQ(
        console("quenor_console_account_change", {{"p_user_id", me}, {"p_role", "owner"}, {"p_buyer_codes", {"BA"}}})
            .body["message"],
        yourself);
    // Signed in as the second owner, disabling the first owner succeeds. Exactly one active owner
    // is left, the second.
    const Session s = cloud_.sign_in("second.owner@world.example", "Second-owner-26");
    Reply off = cloud_.rpc(s.access_token, "quenor_console_account_disable", {{"p_user_id", me}});
    EXPECT_EQ(off.status, 200) << off.text;
    EXPECT_EQ(count("SELECT count(*) FROM users WHERE company_role = 'owner' AND disabled_at IS NULL"), 1);
}

// Records the counts of users and admin_changes, sends each bad add, then checks that both counts
// are unchanged. So a refused call writes neither an account nor an audit row.
TEST_F(ConsoleAccounts, EveryBadFieldIsRefusedByNameAndNothingIsWritten) {
    const std::int64_t users = count("SELECT count(*) FROM users");
    const std::int64_t changes = count("SELECT count(*) FROM admin_changes");
    // 121 characters, one more than the 120 the refusal names.
    const std::string long_name(121, 'n');
    // arguments, the sentence the owner sees
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"p_email", "no-at-sign.example"}, {"p_role", "owner"}},
         "The e-mail no-at-sign.example is not a valid address."},
        {{{"p_email", "x@world.example"}, {"p_role", "captain"}},
         "The role captain is not known. Use buyer, group, owner, shipment_facility, inventory_manager, sales_erp or "
         "company."},
        {{{"p_email", "x@world.example"}, {"p_role", "sales_erp"}, {"p_buyer_codes", {"ZZ"}}},
         "There is no buyer with the code ZZ."},
        {{{"p_email", "Owner@World.example"}, {"p_role", "owner"}},
         "An account with the e-mail owner@world.example already exists."},
        {{{"p_email", "x@world.example"}, {"p_role", "buyer"}}, "A buyer account needs exactly one buyer."},
        {{{"p_email", "x@world.example"}, {"p_role", "sales_erp"}},
         "A sales_erp account needs the buyer it works for."},
        {{{"p_email", "x@world.example"}, {"p_role", "inventory_manager"}, {"p_buyer_codes", {"BA", "BB"}}},
         "A company account works for at most one buyer."},
        {{{"p_email", "x@world.example"}, {"p_role", "owner"}, {"p_display_name", long_name}},
         "The name may have at most 120 characters."},
        {{{"p_email", "x@world.example"}, {"p_role", "owner"}, {"p_buyer_codes", {1}}},
         "The value for p_buyer_codes must be text."},
        {{{"p_role", "owner"}}, "The value for p_email is required."},
    };
    // The duplicate case sends a mixed-case form of the owner's e-mail; the clash is found after
    // lowercasing, and the message shows the lowercased form. The last two cases show that a
    // non-text buyer code and a missing e-mail are refused by the parameter's name.
    for (const auto& [args, message] : cases) {
        Reply r = console("quenor_console_account_add", args);
        EXPECT_EQ(r.status, 400) << args.dump();
        EXPECT_EQ(r.body["message"], message) << args.dump();
    }
    // A change naming an id that matches no account is refused as not found.
    EXPECT_EQ(console("quenor_console_account_change",
                      {{"p_user_id", "00000000-0000-4000-8000-000000000000"}, {"p_role", "owner"}})
                  .body["message"],
              "Account not found.");
    // Checked only after all refused calls, the change included, so none of them wrote anything.
    EXPECT_EQ(count("SELECT count(*) FROM users"), users);
    EXPECT_EQ(count("SELECT count(*) FROM admin_changes"), changes);
}

// The search matches across e-mail, display name, role, buyer and state.
TEST_F(ConsoleAccounts, TheListSearchesEmailNameRoleBuyerAndState) {
    // The lambda returns the e-mails in the order the list gives them. Comparing against
    // one-element vectors therefore also checks that nothing else matched.
    auto emails = [&](const std::string& search) {
        std::vector<std::string> out;
        const Reply r = console("quenor_console_accounts", {{"p_search", search}});
        for (const auto& a : r.body["accounts"]) out.push_back(a["email"]);
        return out;
    };
    // Matches only the sales_erp account, though the search has a space where the role and e-mail
    // have an underscore.
    EXPECT_EQ(emails("sales erp"), std::vector<std::string>{"sales_erp@world.example"});
    EXPECT_EQ(emails("Buyer Beta"), std::vector<std::string>{}) << "no account of the world works for buyer B";
    EXPECT_EQ(emails("test group").size(), 1u) << "by name";
    // An empty search returns all seven accounts of the world.
    EXPECT_EQ(emails("").size(), 7u);
    console("quenor_console_account_disable", {{"p_user_id", id_of(world_.email.at(Role::Buyer))}});
    // The state is matched regardless of case: DISABLED finds the account just disabled, whose
    // state reads "disabled".
    EXPECT_EQ(emails("DISABLED"), std::vector<std::string>{"buyer@world.example"});
    const json list = console("quenor_console_accounts", json::object()).body;
    // is_me is true for the owner's row alone, since the list is requested with the owner's token.
    for (const auto& a : list["accounts"]) EXPECT_EQ(a["is_me"], a["email"] == "owner@world.example") << a.dump();
    // Seven roles, matching the seven role names in the unknown-role refusal of the bad-field
    // test.
    EXPECT_EQ(list["roles"].size(), 7u);
}

// The console document: served at /admin and /set-password with this deployment's key written
// in, never framed by another site nor sent on as a referrer; a deployment without it says so.
TEST(ConsoleDocument, IsServedWithTheDeploymentsKeyAndKeptFromFrames) {
    // Writes a throwaway HTML file with a unique name whose placeholder the server must replace
    // with its own API key.
    const std::string file = std::filesystem::temp_directory_path() / ("quenor-console-" + crypto::uuid_v4() + ".html");
    std::ofstream(file) << "<meta name=\"quenor-api-key\" content=\"%%QUENOR_PUBLISHABLE_KEY%%\">console";
    // The cloud is pointed at the file through the admin setting passed to TestCloud.
    TestCloud cloud({{"QUENOR_CLOUD_ADMIN", file}});
    // /admin, /admin/ and /set-password all serve the same document; /set-password is the path the
    // accounts' links point at.
    for (const char* path : {"/admin", "/admin/", "/set-password"}) {
        Reply r = cloud.request("GET", path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.text, "<meta name=\"quenor-api-key\" content=\"" + cloud.api_key() + "\">console") << path;
        EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
        EXPECT_EQ(r.header("Content-Security-Policy"), "frame-ancestors 'none'");
        EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
        // Cache-Control need only start with no-store; further directives may follow it.
        EXPECT_EQ(r.header("Cache-Control").rfind("no-store", 0), 0u);
    }
    // The file is removed while the cloud still runs, and the next request answers 503. So the
    // document is looked for on each request, not kept from start-up.
    std::filesystem::remove(file);
    Reply missing = cloud.request("GET", "/admin");
    EXPECT_EQ(missing.status, 503);
    EXPECT_EQ(missing.body["message"], "The company console has not been built on this server yet.");
}

}  // namespace quenor::testing
