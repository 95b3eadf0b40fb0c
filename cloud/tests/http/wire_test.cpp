// The hosted wire: CORS, the apikey gate, database-function errors, server-function gateway
// errors, signed download links and the app page, against the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth/jwt.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/files/files.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;

// One server and one set of signed-in accounts are shared by every Wire test. Each test sees
// whatever state earlier tests left, including the page file rewritten by the page test.
class Wire : public ::testing::Test {
protected:
    // The page file is written before the server is built, because its path reaches the server
    // through the QUENOR_CLOUD_PAGE setting. The world is made second, since make_world takes the
    // cloud.
    static void SetUpTestSuite() {
        page_ = std::filesystem::temp_directory_path() / "quenor-wire-page.html";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the server starts.
        std::ofstream(page_) << "<!doctype html><title>Quenor</title>\xe2\x9c\x93";
        cloud_ = new TestCloud(std::map<std::string, std::string>{{"QUENOR_CLOUD_PAGE", page_}});
        world_ = new World(make_world(*cloud_));
    }
    // Teardown deletes in the reverse order of creation, then removes the page file once nothing
    // serves it.
    static void TearDownTestSuite() {
        delete world_;
        delete cloud_;
        std::filesystem::remove(page_);
    }
    static TestCloud& cloud() { return *cloud_; }
    static const World& world() { return *world_; }
    // These are static because gtest suite setup and teardown are static. They are null outside a
    // running suite.
    static inline TestCloud* cloud_ = nullptr;
    static inline World* world_ = nullptr;
    static inline std::string page_;
};

// Browsers send an OPTIONS preflight without credentials. It must succeed even on paths that need
// a key or token and on paths that do not exist.
TEST_F(Wire, PreflightIsAnsweredOnEveryPathBeforeAnyCheck) {
    for (const char* path : {"/auth/v1/token?grant_type=password", "/auth/v1/verify", "/rest/v1/rpc/anything",
                             "/functions/v1/quenor-vantle-download-bridge-v367", "/storage/v1/object/sign/x/y", "/nowhere"}) {
        Reply r = cloud().request("OPTIONS", path, "",
                                  {{"Origin", "http://127.0.0.1:49152"},
                                   {"Access-Control-Request-Method", "POST"},
                                   {"Access-Control-Request-Headers", "apikey, authorization, content-type, x-file-name"}});
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*") << path;
        // The allowed headers echo the requested list exactly, including the custom x-file-name.
        EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "apikey, authorization, content-type, x-file-name") << path;
        EXPECT_NE(r.header("Access-Control-Allow-Methods").find("POST"), std::string::npos) << path;
    }
}

// Each path is tried with no key and with a wrong key. A valid bearer token is always sent, so the
// refusal can only come from the key check.
TEST_F(Wire, ApiKeyIsRequiredWithTheGatewayBodies) {
    const json missing = {{"message", "No API key found in request"},
                          {"hint", "No `apikey` request header or url param was found."}};
    const json wrong = {{"message", "Invalid API key"},
                        {"hint", "Double check your Supabase `anon` or `service_role` API key."}};
    const std::string bearer = "Bearer " + world().token(Role::Owner);
    for (const char* path : {"/auth/v1/token?grant_type=password", "/auth/v1/token?grant_type=refresh_token",
                             "/auth/v1/verify", "/rest/v1/rpc/quenor_inventory_portal_context_v426",
                             "/functions/v1/quenor-vantle-staff-one-click"}) {
        Reply none = cloud().request("POST", path, "{}", {{"Authorization", bearer}, {"Origin", "http://x"}});
        EXPECT_EQ(none.status, 401) << path;
        EXPECT_EQ(none.body, missing) << path;
        // Even a refusal carries the CORS header, so a browser script can read the error body.
        EXPECT_EQ(none.header("Access-Control-Allow-Origin"), "*") << path;
        Reply bad = cloud().request("POST", path, "{}", {{"Authorization", bearer}, {"apikey", "sb_publishable_nope"}});
        EXPECT_EQ(bad.status, 401) << path;
        EXPECT_EQ(bad.body, wrong) << path;
    }
    // The key is also accepted as a URL query parameter, as the missing-key hint says.
    Reply by_query = cloud().request(
        "POST", "/rest/v1/rpc/quenor_inventory_portal_context_v426?apikey=" + cloud().api_key(), "{}", {{"Authorization", bearer}});
    EXPECT_EQ(by_query.status, 200) << by_query.text;
}

// The key is 46 characters long in total, including the publishable prefix.
TEST_F(Wire, KeyHasTheHostedFormat) {
    EXPECT_EQ(cloud().api_key().size(), 46u);
    EXPECT_EQ(cloud().api_key().rfind("sb_publishable_", 0), 0u);
}

// Every case sends a valid key and a group token, so only the body or the function name causes the
// error. Every error body must carry code, message, details and hint.
TEST_F(Wire, DatabaseFunctionRequestErrors) {
    const std::string token = world().token(Role::Group);
    struct Case {
        const char* what;
        std::string name;
        std::string body;
        int status;
        std::string code;
        std::string message;
    };
    // An unknown argument is reported like an unknown function, with the argument names in the
    // signature. For example, {"p_x":1} yields public.quenor_inventory_portal_context_v426(p_x).
    // Text longer than the limit gets its own code, e.g. 300 characters against 200.
    const Case cases[] = {
        {"unknown function", "quenor_nope", "{}", 404, "PGRST202",
         "Could not find the function public.quenor_nope() in the schema cache"},
        {"malformed JSON", "quenor_inventory_portal_context_v426", "{\"p_", 400, "PGRST102", "Empty or invalid json"},
        {"not an object", "quenor_inventory_portal_context_v426", "[1]", 400, "QN101",
         "Arguments must be one JSON object."},
        {"unknown argument", "quenor_inventory_portal_context_v426", R"({"p_x":1})", 404, "PGRST202",
         "Could not find the function public.quenor_inventory_portal_context_v426(p_x) in the schema cache"},
        {"wrong type", "quenor_inventory_select_client_v426", R"({"p_client_id":7})", 400, "QN106",
         "The value for p_client_id must be an id."},
        {"missing required", "quenor_inventory_select_client_v426", "{}", 400, "QN109",
         "The value for p_client_id is required."},
        {"text too long", "quenor_scanner_start_session", json{{"p_device_id", std::string(300, 'x')}}.dump(), 400,
         "QN110", "The device id may be at most 200 characters long."},
    };
    for (const auto& c : cases) {
        Reply r = cloud().request("POST", "/rest/v1/rpc/" + c.name, c.body,
                                  {{"apikey", cloud().api_key()}, {"Authorization", "Bearer " + token}});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text;
        EXPECT_EQ(r.body.value("code", ""), c.code) << c.what;
        EXPECT_EQ(r.body.value("message", ""), c.message) << c.what;
        EXPECT_TRUE(r.body.contains("details") && r.body.contains("hint")) << c.what;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*") << c.what;
    }
    // A name one version away from a real function still fails, but the hint names the existing
    // function.
    Reply near = cloud().rpc(token, "quenor_inventory_portal_context_v425");
    EXPECT_EQ(near.body["hint"], "Perhaps you meant to call the function public.quenor_inventory_portal_context_v426");
}

// Expired, wrongly signed, malformed and forged tokens must all get 401 from database functions.
// The same tokens are then tried on the function gateway and on download links.
TEST_F(Wire, TokenProblemsAnswer401SoTheClientRenews) {
    const std::string secret = cloud().signing_secret();
    const json base = auth::jwt_verify(world().token(Role::Owner), secret, now_epoch()).claims;
    json expired = base;
    // Setting exp five seconds in the past and signing with the right secret means only the expiry
    // can fail.
    expired["exp"] = now_epoch() - 5;
    // The second case signs with a different secret. The last three keep real claims but forge a
    // header with no usable algorithm, so they must fail on the header alone.
    const std::pair<std::string, std::string> cases[] = {
        {auth::jwt_sign(expired, secret), "JWT expired"},
        {auth::jwt_sign(base, "another secret of enough length 0123456789"), "Invalid JWT"},
        {"not.a.jwt", "Invalid JWT"},
        {"", "Invalid JWT"},
        // forged headers: no algorithm, "none", or an algorithm that is not text
        {crypto::base64url(R"({"alg":"none","typ":"JWT"})") + "." + crypto::base64url(base.dump()) + ".", "Invalid JWT"},
        {crypto::base64url(R"({"alg":1,"typ":"JWT"})") + "." + crypto::base64url(base.dump()) + ".c2ln", "Invalid JWT"},
        {crypto::base64url(R"({"typ":"JWT"})") + "." + crypto::base64url(base.dump()) + ".c2ln", "Invalid JWT"},
    };
    for (const auto& [token, message] : cases) {
        Reply r = cloud().rpc(token, "quenor_inventory_portal_context_v426");
        EXPECT_EQ(r.status, 401) << token;
        EXPECT_EQ(r.body["message"], message) << token;
        // The WWW-Authenticate header carries invalid_token, which tells the client to renew.
        EXPECT_NE(r.header("WWW-Authenticate").find("invalid_token"), std::string::npos);
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
        // The empty token is tried only against the database function. The gateway and link checks
        // below run for the other tokens.
        if (token.empty()) continue;
        Reply f = cloud().function(token, "quenor-vantle-staff-one-click", R"({"workspace":"inventory_manager"})");
        EXPECT_EQ(f.status, 401) << token;
        // A session token in a download link's token parameter is refused with 400, not 401.
        Reply link = cloud().request("GET", "/storage/v1/object/sign/exports/x/a.csv?token=" + token);
        EXPECT_EQ(link.status, 400) << token << " " << link.text;
    }
}

// 2 << 20 is 2,097,152 characters of padding. The oversized body must get 413 both on a database
// function and on sign-in. The ordinary call afterwards must still succeed on the same server.
TEST_F(Wire, HugeBodiesAreRefusedWithoutHarm) {
    const std::string huge = "{\"p_device_id\":\"" + std::string(2 << 20, 'x') + "\"}";
    Reply r = cloud().request("POST", "/rest/v1/rpc/quenor_scanner_start_session", huge,
                              {{"apikey", cloud().api_key()}, {"Authorization", "Bearer " + world().token(Role::Group)}});
    EXPECT_EQ(r.status, 413) << r.text.substr(0, 200);
    EXPECT_EQ(r.body.value("message", ""), "The request is too large.");
    Reply sign_in = cloud().request("POST", "/auth/v1/token?grant_type=password", huge, {{"apikey", cloud().api_key()}});
    EXPECT_EQ(sign_in.status, 413);
    Reply still = cloud().rpc(world().token(Role::Group), "quenor_inventory_portal_context_v426");
    EXPECT_EQ(still.status, 200) << still.text;
}

// A GET on a database-function path answers 405 without running the function.
TEST_F(Wire, OnlyPostReachesDatabaseFunctions) {
    Reply r = cloud().request("GET", "/rest/v1/rpc/quenor_inventory_portal_context_v426", "", {{"apikey", cloud().api_key()}});
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.body["code"], "PGRST101");
}

// The function gateway has its own error shapes. An unknown function gets a text code, token
// problems get the number 401, and a role refusal gets 403 with an error field.
TEST_F(Wire, ServerFunctionGatewayErrors) {
    Reply unknown = cloud().function(world().token(Role::Owner), "quenor-vantle-nope", "{}");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, (json{{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}}));
    Reply missing = cloud().request("POST", "/functions/v1/quenor-vantle-staff-one-click", "{}", {{"apikey", cloud().api_key()}});
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(missing.body, (json{{"code", 401}, {"message", "Missing authorization header"}}));
    Reply invalid = cloud().function("garbage", "quenor-vantle-staff-one-click", "{}");
    EXPECT_EQ(invalid.status, 401);
    EXPECT_EQ(invalid.body, (json{{"code", 401}, {"message", "Invalid JWT"}}));
    Reply refused = cloud().function(world().token(Role::Buyer), "quenor-vantle-staff-one-click", R"({"workspace":"inventory_manager"})");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["error"], "Not permitted for this account.");
}

TEST_F(Wire, SignedDownloadLinksServeTheFileUntilTheyExpire) {
    // Several pieces and a part of one (files are kept and sent in pieces), with every byte value.
    std::string bytes(2 * domain::kFilePieceBytes + 1000, '\0');
    // Each byte is (i*131 + i/7) & 0xFF, so zero bytes occur too. For example, i=7 gives
    // 917+1=918, and 918 & 255 = 150.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    domain::StoredFile f;
    {
        // The file is stored in its own write transaction and committed before the link is
        // requested, so the server can read it.
        store::Tx tx(cloud().db().connection(), store::TxMode::Write);
        f = domain::store_file(tx, std::nullopt, "exports", "Manifest SL-2026-0007.csv", "text/csv;charset=utf-8",
                               bytes, 3600);
        tx.commit();
    }
    const std::string url = domain::signed_download_url(cloud().base_url(), cloud().signing_secret(), f);
    // Cutting off the base URL leaves the path and query that the test client sends.
    const std::string path = url.substr(cloud().base_url().size());
    Reply ok = cloud().request("GET", path);  // no apikey, no token
    EXPECT_EQ(ok.status, 200) << ok.text.substr(0, 200);
    // Comparing with == inside EXPECT_TRUE makes a mismatch print only the sizes, not both byte
    // strings.
    EXPECT_TRUE(ok.text == bytes) << "got " << ok.text.size() << " bytes of " << bytes.size();
    EXPECT_EQ(ok.header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(ok.header("Content-Type"), "text/csv;charset=utf-8");
    // (the test client percent-decodes header values; on the wire the name is encoded)
    EXPECT_EQ(ok.header("Content-Disposition"),
              "attachment; filename=Manifest SL-2026-0007.csv; filename*=UTF-8''Manifest SL-2026-0007.csv");

    std::string tampered = path;
    // Flipping the low bit of the character 40 places after "token=" corrupts the signed token,
    // and the link is refused.
    tampered[tampered.find("token=") + 40] ^= 1;
    EXPECT_EQ(cloud().request("GET", tampered).status, 400);
    // The name the browser saves under is signed too: another one is refused; none is the file's own.
    Reply renamed = cloud().request("GET", path.substr(0, path.find("&download=")) + "&download=invoice.html");
    EXPECT_EQ(renamed.status, 400);
    EXPECT_EQ(renamed.body["code"], "InvalidSignature");
    // Dropping the download parameter keeps the signature valid and falls back to the stored file
    // name.
    Reply unnamed = cloud().request("GET", path.substr(0, path.find("&download=")));
    EXPECT_EQ(unnamed.status, 200);
    EXPECT_NE(unnamed.header("Content-Disposition").find("Manifest SL-2026-0007.csv"), std::string::npos);
    // Reusing a valid query on another object path fails, because the signature covers the path.
    const std::string other = "/storage/v1/object/sign/exports/elsewhere.csv" + path.substr(path.find('?'));
    Reply wrong = cloud().request("GET", other);
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.body["code"], "InvalidSignature");

    // Expiry set one second ago gives a correctly signed but expired link. It is answered
    // InvalidJWT, not InvalidSignature.
    domain::StoredFile old = f;
    old.expires_at = now_epoch() - 1;
    Reply expired = cloud().request("GET", domain::signed_download_url(cloud().base_url(), cloud().signing_secret(), old)
                                               .substr(cloud().base_url().size()));
    EXPECT_EQ(expired.status, 400);
    EXPECT_EQ(expired.body["code"], "InvalidJWT");
}

// Both the root and /index.html serve the configured page file with headers that forbid caching.
TEST_F(Wire, ServesTheAppPageWithNoCacheHeaders) {
    for (const char* path : {"/", "/index.html"}) {
        Reply r = cloud().request("GET", path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.text, "<!doctype html><title>Quenor</title>\xe2\x9c\x93");
        EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(r.header("Cache-Control"), "no-store, no-cache, must-revalidate, max-age=0");
        EXPECT_EQ(r.header("Pragma"), "no-cache");
        EXPECT_EQ(r.header("Expires"), "0");
    }
    // A rebuilt page is served without a restart.
    std::ofstream(page_) << "<!doctype html><title>Rebuilt</title>";
    EXPECT_EQ(cloud().request("GET", "/").text, "<!doctype html><title>Rebuilt</title>");
}

// Even an unknown REST path answers a JSON object and the CORS header.
TEST_F(Wire, UnknownPathsAnswerJsonWithCors) {
    Reply r = cloud().request("GET", "/rest/v1/shipments");
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.body.is_object());
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
}

}  // namespace quenor::testing
