// The company console's routes: the console document at /admin and the public set-password page
// at /set-password (the same document, which shows the page its address names), and the
// set-password exchange at POST /auth/v1/set-password. The console's database functions go
// through the rpc route like every other (rpc/console/).
#include "auth/password.hpp"
#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "domain/identity/account_messages.hpp"
#include "domain/identity/accounts.hpp"
#include "domain/identity/password_links.hpp"
#include "http/document_file.hpp"
#include "http/routes.hpp"
#include "http/wire.hpp"

namespace quenor::http {

using nlohmann::json;

namespace {

// Where the built console carries the service's publishable key: the document is built once and
// served by any deployment, which writes its own key there (the key is public, as in the app page).
constexpr std::string_view kKeyMarker = "%%QUENOR_PUBLISHABLE_KEY%%";

std::string with_key(std::string html, const std::string& key) {
    for (std::size_t at = html.find(kKeyMarker); at != std::string::npos; at = html.find(kKeyMarker, at + key.size()))
        html.replace(at, kKeyMarker.size(), key);
    return html;
}

std::string text_of(const json& body, const char* field) {
    return body.contains(field) && body[field].is_string() ? body[field].get<std::string>() : std::string();
}

}  // namespace

void Routes::console_page(const Request&, Response& res) {
    auto bytes = admin_file_->bytes();
    if (!bytes) return send_json(res, 503, {{"message", msg::kConsoleMissing.text}});
    res.set_header("Cache-Control", "no-store, no-cache, must-revalidate, max-age=0");
    // The console changes accounts: no other site may frame it, and the set-password page's
    // address (its token) is never sent on as a referrer.
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(with_key(*bytes, secrets_.publishable_key), "text/html; charset=utf-8");
}

// {email, token}: whether the link may still be used (200 {email, expires_at});
// {email, token, password}: sets the password and spends the link (200 {email, message}).
// Refusals answer {code, message} with 400 (429 for too many requests from one address).
void Routes::set_password(const Request& req, Response& res) {
    if (!guard_.api_key(req, res)) return;
    if (!auth_.allow_client(req.remote_addr))
        return send_auth_error(req, res, {429, "over_request_rate_limit", auth::text::kRateLimited});
    const json body = json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return send_rpc_error(res, bad_request(msg::kInvalidJson));
    const std::string email = text_of(body, "email"), token = text_of(body, "token");
    const bool setting = body.contains("password");
    const std::string password = text_of(body, "password");
    try {
        if (setting) domain::check_password_strength(password);
        // The link is checked before the slow hash, and again in the transaction that spends it.
        const domain::LinkHolder holder = store::with_transaction(
            db_, store::TxMode::Read, [&](store::Tx& tx) { return domain::check_password_link(tx, email, token); });
        if (!setting)
            return send_json(res, 200, {{"email", holder.email}, {"expires_at", iso_from_epoch(holder.expires_at)}});
        const std::string hash = auth::hash_password(password, settings_.password_hashing);
        store::with_transaction(db_, store::TxMode::Write,
                                [&](store::Tx& tx) { domain::use_password_link(tx, email, token, hash); });
        send_json(res, 200,
                  {{"email", holder.email}, {"message", render(msg::kPasswordSet, {{"email", holder.email}})}});
    } catch (const ApiError& e) {
        send_rpc_error(res, e);
    } catch (const std::exception& e) {
        send_rpc_error(res, internal_error(e, req));
    }
}

}  // namespace quenor::http
