// Sign-in endpoints against the real binary: password grant, refresh rotation with the reuse
// rules, one-time token verification, error shapes and rate limits.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "auth/jwt.hpp"
#include "auth/service.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;

// One server process serves the whole suite, with a reuse interval of "1". Accounts: "late" is
// unconfirmed, and "gone" is disabled by its own test; no other test uses it.
class Auth : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cloud_ = new TestCloud(std::map<std::string, std::string>{{"QUENOR_CLOUD_REFRESH_REUSE_INTERVAL", "1"}});
        cloud_->add_buyer("BA", "Buyer Alpha");
        cloud_->add_account("staff@auth.example", "inventory_manager", {"BA"});
        cloud_->add_account("late@auth.example", "owner", {}, /*confirmed=*/false);
        cloud_->add_account("gone@auth.example", "owner", {});
        cloud_->add_account("buyer@auth.example", "buyer", {"BA"});
    }
    static void TearDownTestSuite() { delete cloud_; }
    static TestCloud& cloud() { return *cloud_; }
    // Owned here: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline TestCloud* cloud_ = nullptr;
};

TEST_F(Auth, PasswordGrantAnswersTheHostedSessionObject) {
    // The e-mail is padded and mixed case. The reply's user.email shows it trimmed and
    // lower-cased.
    Reply r = cloud().password_grant("  Staff@Auth.Example ", kTestPassword);
    ASSERT_EQ(r.status, 200) << r.text;
    const json& b = r.body;
    EXPECT_EQ(b["token_type"], "bearer");
    EXPECT_EQ(b["expires_in"], 3600);
    EXPECT_FALSE(b["refresh_token"].get<std::string>().empty());
    EXPECT_EQ(b["user"]["email"], "staff@auth.example");
    EXPECT_EQ(b["user"]["aud"], "authenticated");
    EXPECT_TRUE(b["user"].contains("email_confirmed_at"));
    const auto claims = auth::jwt_verify(b["access_token"], cloud().signing_secret(), now_epoch()).claims;
    EXPECT_EQ(claims["exp"], b["expires_at"]);
    // The token's lifetime matches expires_in.
    EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 3600);
    for (const char* k : {"sub", "aud", "email", "phone", "role", "aal", "session_id", "is_anonymous", "amr", "iss"})
        EXPECT_TRUE(claims.contains(k)) << k;
    EXPECT_EQ(claims["role"], "authenticated");
    EXPECT_EQ(claims["sub"], b["user"]["id"]);
    EXPECT_EQ(claims["iss"], cloud().base_url() + "/auth/v1");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
}

TEST_F(Auth, PasswordGrantRefusalsUseTheHostedBodies) {
    struct Case {
        const char* what;
        std::string body;
        std::string query;
        int status;
        json want;
    };
    // Builds the expected error body of code, error_code and msg.
    auto c = [](int s, const char* code, const char* msg) { return json{{"code", s}, {"error_code", code}, {"msg", msg}}; };
    // An unconfirmed account with a wrong password answers invalid_credentials. Only the right
    // password reveals email_not_confirmed.
    const Case cases[] = {
        {"wrong password", R"({"email":"staff@auth.example","password":"nope-nope"})", "password", 400,
         c(400, "invalid_credentials", "Invalid login credentials")},
        {"unknown e-mail", R"({"email":"who@auth.example","password":"x"})", "password", 400,
         c(400, "invalid_credentials", "Invalid login credentials")},
        {"unconfirmed, right password", json{{"email", "late@auth.example"}, {"password", kTestPassword}}.dump(), "password",
         400, c(400, "email_not_confirmed", "Email not confirmed")},
        {"unconfirmed, wrong password", R"({"email":"late@auth.example","password":"nope"})", "password", 400,
         c(400, "invalid_credentials", "Invalid login credentials")},
        {"no e-mail", R"({"password":"x"})", "password", 400, c(400, "validation_failed", "missing email or phone")},
        {"unsupported grant", "{}", "magic", 400, c(400, "invalid_credentials", "unsupported_grant_type")},
        {"empty refresh token", R"({"refresh_token":""})", "refresh_token", 400,
         c(400, "validation_failed", "Refresh token is not valid")},
        {"unknown refresh token", R"({"refresh_token":"abcdefabcdefabcdef"})", "refresh_token", 400,
         c(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found")},
    };
    for (const auto& k : cases) {
        // Grant type in the query, apikey header, raw body.
        Reply r = cloud().request("POST", "/auth/v1/token?grant_type=" + k.query, k.body, {{"apikey", cloud().api_key()}});
        EXPECT_EQ(r.status, k.status) << k.what;
        EXPECT_EQ(r.body, k.want) << k.what;
    }
    // A body that is not valid JSON answers bad_json.
    Reply bad_json = cloud().request("POST", "/auth/v1/token?grant_type=password", "{nope", {{"apikey", cloud().api_key()}});
    EXPECT_EQ(bad_json.status, 400);
    EXPECT_EQ(bad_json.body["error_code"], "bad_json");
}

TEST_F(Auth, ApiVersionHeaderSelectsTheNewerErrorShape) {
    // The API version header switches the body to a string code plus message, without the numeric
    // code.
    Reply r = cloud().request("POST", "/auth/v1/token?grant_type=password", R"({"email":"who@auth.example","password":"x"})",
                              {{"apikey", cloud().api_key()}, {"X-Supabase-Api-Version", "2024-01-01"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, (json{{"code", "invalid_credentials"}, {"message", "Invalid login credentials"}}));
}

TEST_F(Auth, DisabledAccountsCannotSignInAndTheirSessionsEnd) {
    Session s = cloud().sign_in("gone@auth.example");
    {
        store::Tx tx(cloud().db().connection(), store::TxMode::Write);
        // One transaction both disables the account and revokes all its sessions.
        tx.exec("UPDATE users SET disabled_at = 'now' WHERE email = 'gone@auth.example'");
        tx.exec("UPDATE auth_sessions SET revoked_at = 'now' WHERE user_id = (SELECT id FROM users WHERE email = 'gone@auth.example')");
        tx.commit();
    }
    EXPECT_EQ(cloud().password_grant("gone@auth.example", kTestPassword).body["error_code"], "user_banned");
    // The access token issued before disabling is refused.
    EXPECT_EQ(cloud().rpc(s.access_token, "quenor_inventory_portal_context_v426").status, 401);
    EXPECT_EQ(cloud().refresh_grant(s.refresh_token).status, 400);
}

TEST_F(Auth, RefreshRotatesAndTheRenewedTokenWorks) {
    Session s = cloud().sign_in("staff@auth.example");
    Reply r = cloud().refresh_grant(s.refresh_token);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_NE(r.body["refresh_token"], s.refresh_token);
    EXPECT_EQ(r.body["token_type"], "bearer");
    const auto claims = auth::jwt_verify(r.body["access_token"], cloud().signing_secret(), now_epoch()).claims;
    const auto first = auth::jwt_verify(s.access_token, cloud().signing_secret(), now_epoch()).claims;
    // Rotation keeps the session: the renewed token has the same session_id.
    EXPECT_EQ(claims["session_id"], first["session_id"]);
    EXPECT_EQ(cloud().rpc(r.body["access_token"], "quenor_inventory_portal_context_v426").status, 200);
}

TEST_F(Auth, ExpiredTokenGets401AndRenewalRecovers) {
    Session s = cloud().sign_in("staff@auth.example");
    json claims = auth::jwt_verify(s.access_token, cloud().signing_secret(), now_epoch()).claims;
    // Re-signed with the real secret, so only expiry fails, answering "JWT expired" rather than
    // "Invalid JWT".
    claims["exp"] = now_epoch() - 1;
    Reply expired = cloud().rpc(auth::jwt_sign(claims, cloud().signing_secret()), "quenor_inventory_portal_context_v426");
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.body["message"], "JWT expired");
    Reply renewed = cloud().refresh_grant(s.refresh_token);
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(cloud().rpc(renewed.body["access_token"], "quenor_inventory_portal_context_v426").status, 200);
}

TEST_F(Auth, ParallelRenewalsWithOneTokenAllSucceedWithTheSamePair) {
    Session s = cloud().sign_in("staff@auth.example");
    std::vector<std::future<Reply>> calls;
    // Six concurrent renewals with one token. The lambda captures s by reference, which is valid
    // because every future is joined below.
    for (int i = 0; i < 6; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return cloud().refresh_grant(s.refresh_token); }));
    std::set<std::string> refresh_tokens;
    for (auto& f : calls) {
        Reply r = f.get();
        ASSERT_EQ(r.status, 200) << r.text;
        refresh_tokens.insert(r.body["refresh_token"]);
        EXPECT_EQ(cloud().rpc(r.body["access_token"], "quenor_inventory_portal_context_v426").status, 200);
    }
    EXPECT_EQ(refresh_tokens.size(), 1u) << "every racing renewal must answer the session's current token";
    // Whichever answer the client kept, it can renew again.
    EXPECT_EQ(cloud().refresh_grant(*refresh_tokens.begin()).status, 200);
}

// Ends the reuse window of every token rotated so far, as if its second had passed: the rule
// under test is what happens after the window, so the test moves the stored rotation time
// instead of waiting on the wall clock.
void end_reuse_windows(TestCloud& cloud) {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    // Every rotated token in the shared database is moved back 60 seconds, including tokens left
    // by other tests in the suite.
    tx.exec("UPDATE refresh_tokens SET rotated_at = rotated_at - 60 WHERE rotated_at IS NOT NULL");
    tx.commit();
}

TEST_F(Auth, ReuseAfterTheWindowRevokesTheSession) {
    Session s = cloud().sign_in("staff@auth.example");
    const std::string r1 = s.refresh_token;
    // The chain runs r1 to a to b, with b current.
    Reply a = cloud().refresh_grant(r1);
    ASSERT_EQ(a.status, 200);
    Reply b = cloud().refresh_grant(a.body["refresh_token"]);
    ASSERT_EQ(b.status, 200);
    // r1 is neither the current token nor its parent; its reuse window is over.
    end_reuse_windows(cloud());
    // Reusing r1 after its window answers already_used and ends the session, so b's tokens stop
    // working too.
    Reply reuse = cloud().refresh_grant(r1);
    EXPECT_EQ(reuse.status, 400);
    EXPECT_EQ(reuse.body, (json{{"code", 400}, {"error_code", "refresh_token_already_used"},
                                {"msg", "Invalid Refresh Token: Already Used"}}));
    EXPECT_EQ(cloud().refresh_grant(b.body["refresh_token"]).status, 400) << "the whole session ends";
    EXPECT_EQ(cloud().rpc(b.body["access_token"], "quenor_inventory_portal_context_v426").status, 401);
}

TEST_F(Auth, ParentOfTheCurrentTokenStillYieldsTheCurrentPair) {
    Session s = cloud().sign_in("staff@auth.example");
    Reply a = cloud().refresh_grant(s.refresh_token);
    end_reuse_windows(cloud());
    // Even after its window, the parent of the current token gets the same current refresh token
    // back, not a new rotation.
    Reply again = cloud().refresh_grant(s.refresh_token);  // lost answer: the client retries with the parent
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.body["refresh_token"], a.body["refresh_token"]);
}

TEST_F(Auth, VerifyExchangesAOneTimeTokenOnce) {
    Session staff = cloud().sign_in("staff@auth.example");
    Reply click = cloud().function(staff.access_token, "quenor-vantle-staff-one-click", R"({"workspace":"inventory_manager"})");
    ASSERT_EQ(click.status, 200) << click.text;
    const std::string hash = click.body["token_hash"];
    // The token hash handed out is 56 characters long.
    EXPECT_EQ(hash.size(), 56u);

    Reply first = cloud().post_json("/auth/v1/verify", {{"type", "email"}, {"token_hash", hash}});
    ASSERT_EQ(first.status, 200) << first.text;
    const auto claims = auth::jwt_verify(first.body["access_token"], cloud().signing_secret(), now_epoch()).claims;
    EXPECT_EQ(claims["session_kind"], "fabric");
    EXPECT_EQ(claims["workspace"], "inventory_manager");
    EXPECT_EQ(claims["amr"][0]["method"], "otp");

    const json expired_body = {{"code", 403}, {"error_code", "otp_expired"}, {"msg", "Email link is invalid or has expired"}};
    // The second use answers the same 403 body as a genuinely expired token.
    Reply second = cloud().post_json("/auth/v1/verify", {{"type", "email"}, {"token_hash", hash}});
    EXPECT_EQ(second.status, 403);
    EXPECT_EQ(second.body, expired_body);

    std::string stale;
    {
        // Issues a token directly on the shared database, then backdates its expiry. The row is
        // found by the SHA-256 hex of the token.
        const Settings settings;
        const Secrets secrets{cloud().signing_secret(), cloud().api_key()};
        auth::AuthService service(settings, secrets, cloud().db());
        store::Tx tx(cloud().db().connection(), store::TxMode::Write);
        stale = service.issue_one_time_token(tx, claims["sub"], claims["sub"], "inventory_manager");
        tx.exec("UPDATE one_time_tokens SET expires_at = ?1 WHERE token_hash_sha256 = ?2",
                {now_epoch() - 1, crypto::sha256_hex(stale)});
        tx.commit();
    }
    Reply late = cloud().post_json("/auth/v1/verify", {{"type", "email"}, {"token_hash", stale}});
    EXPECT_EQ(late.status, 403);
    EXPECT_EQ(late.body, expired_body);
}

TEST_F(Auth, VerifyValidatesItsRequest) {
    // Each case lacks one required field or adds an extra one.
    const std::pair<json, std::string> cases[] = {
        {{{"token_hash", "x"}}, "Verify requires a verification type"},
        {{{"type", "email"}}, "Verify requires either a token or a token hash"},
        {{{"type", "sms"}, {"token_hash", "x"}}, "Invalid email verification type"},
        {{{"type", "email"}, {"token_hash", "x"}, {"email", "a@b.c"}}, "Only the token_hash and type should be provided"},
    };
    for (const auto& [body, msg] : cases) {
        Reply r = cloud().post_json("/auth/v1/verify", body);
        EXPECT_EQ(r.status, 400) << body.dump();
        EXPECT_EQ(r.body.value("msg", ""), msg) << body.dump();
    }
}

TEST(AuthRateLimits, PerEmailAndPerClientAddressAnswer429WithRate) {
    // One e-mail's bucket allows two sign-ins and one client address's bucket allows five, at the
    // configured rates.
    TestCloud limited(std::map<std::string, std::string>{{"QUENOR_CLOUD_SIGNIN_PER_EMAIL", "1"},
                       {"QUENOR_CLOUD_SIGNIN_EMAIL_BURST", "2"},
                       {"QUENOR_CLOUD_SIGNIN_PER_IP", "1"},
                       {"QUENOR_CLOUD_SIGNIN_IP_BURST", "5"}});
    limited.add_buyer("BA", "Alpha");
    limited.add_account("one@rate.example", "owner", {});
    EXPECT_EQ(limited.password_grant("one@rate.example", kTestPassword).status, 200);
    EXPECT_EQ(limited.password_grant("one@rate.example", "wrong").status, 400);
    // The first two attempts, one right and one wrong, used the e-mail's burst of 2, so the third
    // is refused even with the right password.
    Reply third = limited.password_grant("one@rate.example", kTestPassword);
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.body["error_code"], "over_request_rate_limit");
    EXPECT_NE(third.body["msg"].get<std::string>().find("rate"), std::string::npos);
    // Other e-mails from the same address: the per-address bucket (5) runs out too.
    int refused = 0;
    // Four more e-mails from the same address, after three attempts already counted against it. At
    // least two of them are expected to be refused.
    for (int i = 0; i < 4; ++i) refused += limited.password_grant("other" + std::to_string(i) + "@rate.example", "x").status == 429;
    EXPECT_GE(refused, 2);
}

}  // namespace quenor::testing
