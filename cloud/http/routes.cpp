/*
 * Classifies each request by method and path, then serves it in stages: plan picks the body size
 * limit and how the work runs from the head alone, admit checks the key and token before any body
 * is read, and answer dispatches to a handler and adds CORS headers to every reply. refuse_body
 * answers a refused body in the route's own error shape. Guarded handlers run their database work
 * inside Guard::run's transaction. A download streams stored pieces through a BodySource, and
 * metrics read one label per request from counted_as.
 */
#include "http/routes.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "core/metrics.hpp"
#include "domain/files/files.hpp"
#include "http/document_file.hpp"
#include "http/wire.hpp"
#include "rpc/schema.hpp"

namespace quenor::http {

using nlohmann::json;

namespace {

json parse_body(const std::string& body) {
    // A blank or whitespace-only body counts as no arguments. Anything else is parsed without
    // exceptions, so malformed JSON comes back as a discarded value that each caller checks.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
    return json::parse(body, nullptr, false);
}

// The text after `prefix` when it is one non-empty path segment.
std::optional<std::string> segment_after(const std::string& path, const std::string& prefix) {
    // Using <= requires at least one character after the prefix: "/rest/v1/rpc/" alone gives
    // nothing, and "/rest/v1/rpc/a/b" is refused below because of its slash.
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string rest = path.substr(prefix.size());
    if (rest.find('/') != std::string::npos) return std::nullopt;
    return rest;
}

// The refusals of database functions: the PostgREST body throughout.
Shape rpc_shape() {
    // Only an expired token gets its own message; a missing or forged token gets the invalid one.
    // A caller who is gone and any other refusal share the same PostgREST body.
    return {[](Response& res, auth::TokenCheck check) {
                send_rpc_error(res, quenor::error(ErrorKind::Unauthorized,
                                                  check == auth::TokenCheck::Expired ? msg::kJwtExpired : msg::kJwtInvalid));
            },
            [](Response& res, const ApiError& e) { send_rpc_error(res, e); },
            [](Response& res, const ApiError& e) { send_rpc_error(res, e); }};
}

// The refusals of server functions: the gateway's body for the token, the function's own {"error"}.
Shape function_shape() {
    // Only a missing token gets its own text. A caller whose account or session is gone is
    // answered exactly like a bad token, with the gateway's 401.
    return {[](Response& res, auth::TokenCheck check) {
                send_function_gateway_error(res, 401, 401,
                                            check == auth::TokenCheck::Missing ? text::kMissingAuthorization : text::kInvalidJwt);
            },
            [](Response& res, const ApiError&) { send_function_gateway_error(res, 401, 401, text::kInvalidJwt); },
            [](Response& res, const ApiError& e) { send_function_error(res, e); }};
}

}  // namespace

Routes::Routes(const Settings& settings, const Secrets& secrets, store::Database& db)
    : settings_(settings),
      secrets_(secrets),
      db_(db),
      auth_(settings, secrets, db),
      guard_(secrets, auth_, db),
      page_file_(std::make_unique<DocumentFile>(settings.page_file)),
      admin_file_(std::make_unique<DocumentFile>(settings.admin_file)) {
    rpc::register_all(registry_);
    rpc::register_server_functions(server_functions_);
    // Metric labels are registered up front: every database function, every server function, and
    // the fixed labels that function_of and counted_as give to the other routes.
    std::vector<std::string> counted = registry_.names();
    for (const auto& name : server_functions_.names()) counted.push_back(name);
    for (const char* fixed : {"token:password", "token:refresh_token", "verify", "set-password", "page", "console",
                              "download", "health", "metrics"})
        counted.emplace_back(fixed);
    metrics::set_function_names(counted);
}

Routes::~Routes() = default;

std::string Routes::function_of(const Request& req) {
    for (const char* prefix : {"/rest/v1/rpc/", "/functions/v1/"})
        if (req.path.rfind(prefix, 0) == 0) return req.path.substr(std::string(prefix).size());
    // The grant is taken from the query as it stands, so an unsupported grant still gives a label
    // such as "token:foo".
    if (req.path == "/auth/v1/token") return "token:" + req.param("grant_type");
    if (req.path == "/auth/v1/verify") return "verify";
    if (req.path == "/auth/v1/set-password") return "set-password";
    return "";
}

std::string Routes::counted_as(const Request& req) {
    std::string fn = function_of(req);
    if (!fn.empty()) return fn;
    const std::string& p = req.path;
    if (p == "/" || p == "/index.html") return "page";
    if (p == "/admin" || p == "/admin/" || p == "/set-password") return "console";
    if (p.rfind("/storage/v1/object/sign/", 0) == 0) return "download";
    if (p == "/health") return "health";
    if (p == "/metrics") return "metrics";
    return "other";
}

Routes::Kind Routes::route_of(const Request& req, std::vector<std::string>& matches) const {
    const std::string& m = req.method;
    const std::string& p = req.path;
    // HEAD is treated as GET for every read-only route below.
    const bool get = m == "GET" || m == "HEAD";
    // matches[0] is always the whole path, and captures are appended after it; handlers read
    // matches[1] and matches[2] by position.
    matches = {p};
    // A preflight is recognised for any path, before any other check.
    if (m == "OPTIONS") return Kind::Preflight;
    if (m == "POST" && (p == "/auth/v1/token" || p == "/auth/v1/verify")) return Kind::SignIn;
    if (m == "POST" && p == "/auth/v1/set-password") return Kind::SetPassword;
    if (auto name = segment_after(p, "/rest/v1/rpc/")) {
        matches.push_back(*name);
        if (m == "POST") return Kind::Rpc;
        // A known rpc path reached by another read or write method gets WrongMethod (answered
        // 405); any other method falls to None (404).
        if (get || m == "PUT" || m == "PATCH" || m == "DELETE") return Kind::WrongMethod;
        return Kind::None;
    }
    // Server functions accept only POST. Any other method matches none of the later paths and ends
    // in None.
    if (auto name = segment_after(p, "/functions/v1/"); name && m == "POST") {
        matches.push_back(*name);
        return Kind::ServerFunction;
    }
    const std::string sign = "/storage/v1/object/sign/";
    if (get && p.size() > sign.size() && p.compare(0, sign.size(), sign) == 0) {
        const std::string rest = p.substr(sign.size());
        const auto slash = rest.find('/');
        // Both the bucket and the path must be non-empty, and the path may hold slashes:
        // "/storage/v1/object/sign/b/x/y" gives bucket "b" and path "x/y".
        if (slash != std::string::npos && slash > 0 && slash + 1 < rest.size()) {
            matches.push_back(rest.substr(0, slash));
            matches.push_back(rest.substr(slash + 1));
            return Kind::Download;
        }
    }
    if (get && (p == "/" || p == "/index.html")) return Kind::Page;
    if (get && (p == "/admin" || p == "/admin/" || p == "/set-password")) return Kind::Console;
    if (get && p == "/health") return Kind::Health;
    if (get && (p == "/rest/v1/" || p == "/rest/v1")) return Kind::RestRoot;
    if (get && p == "/metrics") return Kind::Metrics;
    return Kind::None;
}

Plan Routes::plan(const Request& head) const {
    std::vector<std::string> matches;
    switch (route_of(head, matches)) {
        case Kind::SignIn:
        // Sign-in and set-password bodies are JSON, so they get the JSON limit, and they are
        // marked Runs::SignIn rather than Runs::Database.
        case Kind::SetPassword: return {settings_.max_json_bytes, Runs::SignIn};
        case Kind::Rpc:
        case Kind::Download: return {settings_.max_json_bytes, Runs::Database};
        case Kind::ServerFunction: {
            const rpc::ServerFunction* fn = server_functions_.find(matches[1]);
            // A server function that takes a file gets the file limit. An unknown name gets the
            // JSON limit, and admit then answers it 404.
            const bool files = fn && fn->body == rpc::BodyKind::File;
            return {files ? settings_.max_file_bytes : settings_.max_json_bytes, Runs::Database};
        }
        // Every other route gets the JSON limit and runs InPlace.
        default: return {settings_.max_json_bytes, Runs::InPlace};
    }
}

// Works from the head alone, before any body is read. Only sign-in, rpc and server functions are
// checked here; set_password checks its own key after the body arrives.
bool Routes::admit(const Request& head, Response& res) const {
    std::vector<std::string> matches;
    bool admitted = true;
    switch (route_of(head, matches)) {
        case Kind::SignIn: admitted = guard_.api_key(head, res); break;
        case Kind::Rpc: admitted = guard_.api_key(head, res) && guard_.token(head, res, rpc_shape()).has_value(); break;
        case Kind::ServerFunction:
            if (!guard_.api_key(head, res)) {
                admitted = false;
            } else if (!server_functions_.find(matches[1])) {
                send_function_gateway_error(res, 404, "NOT_FOUND", text::kFunctionNotFound);
                admitted = false;
            } else {
                admitted = guard_.token(head, res, function_shape()).has_value();
            }
            break;
        default: break;
    }
    // A refused head is answered here rather than through answer, so it gets its CORS headers
    // here, and a browser caller can read the refusal.
    if (!admitted) add_cors_headers(res);
    return admitted;
}

void Routes::refuse_body(const Request& head, BodyRefusal why, Response& res) const {
    struct Refusal {
        int status;
        const Message& message;
        const char* auth_code;  // the sign-in shape's error_code
    };
    // TooLarge gives 413 and Busy gives 503; any other reason is a body that was too slow and
    // gives 408.
    const Refusal r = why == BodyRefusal::TooLarge ? Refusal{413, msg::kBodyTooLarge, "request_too_large"}
                      : why == BodyRefusal::Busy   ? Refusal{503, msg::kBodiesBusy, "service_unavailable"}
                                                   : Refusal{408, msg::kBodyTooSlow, "request_timeout"};
    std::vector<std::string> matches;
    switch (route_of(head, matches)) {
        case Kind::SignIn: send_auth_error(head, res, {r.status, r.auth_code, std::string(r.message.text)}); break;
        case Kind::Rpc: send_rpc_error(res, quenor::error(ErrorKind::TooLarge, r.message)); break;
        case Kind::ServerFunction: {
            // A file handed over above the file limit says so, with the limit; the client reads `error`.
            const rpc::ServerFunction* fn = server_functions_.find(matches[1]);
            if (why == BodyRefusal::TooLarge && fn && fn->body == rpc::BodyKind::File)
                send_function_error(res, quenor::error(ErrorKind::TooLarge, msg::kFileTooLarge,
                                                       {{"limit", domain::size_limit_text(settings_.max_file_bytes)}}));
            else
                send_function_error(res, quenor::error(ErrorKind::TooLarge, r.message));
            break;
        }
        default: send_json(res, r.status, {{"code", r.message.code}, {"message", r.message.text}});
    }
    // The status is set again after the route's own sender runs. For example, an rpc refusal built
    // with ErrorKind::TooLarge still answers 503 when the budget was busy.
    res.status = r.status;
    // Bodies in flight drain within seconds: the budget is given back as each route answers.
    if (why == BodyRefusal::Busy) res.set_header("Retry-After", "2");
    // A refused body never reaches answer, so the CORS headers are added here.
    add_cors_headers(res);
}

void Routes::answer(Request& req, Response& res) {
    try {
        // route_of fills req.matches, which is where the handlers read their captures.
        switch (route_of(req, req.matches)) {
            case Kind::Preflight: answer_preflight(req, res); break;
            case Kind::SignIn: sign_in(req, res); break;
            case Kind::Rpc: rpc(req, res); break;
            case Kind::WrongMethod: {
                // For HEAD, the message names GET, the method the route would have been read with.
                const std::string method = req.method == "HEAD" ? "GET" : req.method;
                send_rpc_error(res, quenor::error(ErrorKind::BadRequest, msg::kWrongMethod, {{"method", method}}));
                // The status is overridden to 405 after the rpc error body has been written.
                res.status = 405;
                break;
            }
            case Kind::ServerFunction: server_function(req, res); break;
            case Kind::Download: download(req, res); break;
            case Kind::Page: page(req, res); break;
            case Kind::Console: console_page(req, res); break;
            case Kind::SetPassword: set_password(req, res); break;
            case Kind::Health: send_json(res, 200, {{"status", "ok"}}); break;
            case Kind::RestRoot: rest_root(req, res); break;
            case Kind::Metrics: metrics_page(req, res); break;
            case Kind::None: send_json(res, 404, {{"message", msg::kNoRoute.text}}); break;
        }
    } catch (const std::exception& e) {
        // The response is reset so that headers or a body written partly by the handler do not mix
        // into the error answer.
        res = Response{};
        send_rpc_error(res, internal_error(e, req));
    } catch (...) {
        res = Response{};
        send_rpc_error(res, quenor::error(ErrorKind::Internal, msg::kInternal));
    }
    // Any error without a body gets one holding the standard reason phrase. For example, a bare
    // 405 becomes {"message": "Method Not Allowed"}.
    if (res.status >= 400 && res.body.empty()) {
        const auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(res.status));
        send_json(res, res.status, {{"message", std::string(reason)}});
    }
    // CORS headers go on every answer this method produces, errors included.
    add_cors_headers(res);
}

// ---- sign-in ---------------------------------------------------------------------------------
namespace {

// A refused sign-in, refresh or verification: counted by its code, then answered.
void refuse_sign_in(const Request& req, Response& res, const auth::AuthError& e) {
    metrics::sign_in_refused(e.error_code);
    send_auth_error(req, res, e);
}

}  // namespace

void Routes::sign_in(const Request& req, Response& res) {
    const std::string grant = req.param("grant_type");
    std::function<auth::AuthResult(const json&)> run;
    // The handler is chosen by path first, then by grant. An unsupported grant leaves `run` empty;
    // the key check comes first, so a caller without a key gets the 401, not the 400.
    if (req.path == "/auth/v1/verify") run = [this](const json& b) { return auth_.verify(b); };
    else if (grant == "password") run = [this](const json& b) { return auth_.password_grant(b); };
    else if (grant == "refresh_token") run = [this](const json& b) { return auth_.refresh_grant(b); };

    if (!guard_.api_key(req, res)) return;
    if (!run) return refuse_sign_in(req, res, {400, "invalid_credentials", auth::text::kUnsupportedGrant});
    // The per-address rate limit is checked before the body is parsed.
    if (!auth_.allow_client(req.remote_addr))
        return refuse_sign_in(req, res, {429, "over_request_rate_limit", auth::text::kRateLimited});
    const json body = parse_body(req.body);
    if (body.is_discarded() || !body.is_object())
        return refuse_sign_in(req, res, {400, "bad_json", std::string(auth::text::kBadJson) + ": invalid JSON object"});
    try {
        const auth::AuthResult r = run(body);
        if (r.error) return refuse_sign_in(req, res, *r.error);
        send_json(res, 200, *r.answer);
    } catch (const std::exception& e) {
        log::error("signin_failure", {{"path", req.path}, {"detail", e.what()}});
        // An unexpected failure is logged with its detail, but the caller sees only the generic
        // database text with a 500.
        refuse_sign_in(req, res, {500, "unexpected_failure", auth::text::kDatabaseError});
    }
}

// ---- database functions ------------------------------------------------------------------------
void Routes::rpc(const Request& req, Response& res) {
    // The key is checked first, then the token, and each check writes its own refusal.
    if (!guard_.api_key(req, res)) return;
    const Shape shape = rpc_shape();
    const auto claims = guard_.token(req, res, shape);
    if (!claims) return;
    const std::string& name = req.matches[1];
    const rpc::Function* fn = nullptr;
    json body;
    try {
        body = parse_body(req.body);
        // Malformed JSON and valid JSON that is not an object, such as [1], get different
        // messages.
        if (body.is_discarded()) throw bad_request(msg::kInvalidJson);
        if (!body.is_object()) throw bad_request(msg::kArgumentsNotObject);
        fn = registry_.find(name);
        if (!fn) {
            ApiError e = not_found(msg::kUnknownFunction, {{"name", name}, {"args", ""}});
            // The closest registered name, when one exists, goes into the hint of the
            // PostgREST-style not-found error.
            const std::string near = registry_.closest(name);
            e.details = "Searched for the function public." + name +
                        " with the given parameters, but no matches were found in the schema cache.";
            if (!near.empty()) e.hint = "Perhaps you meant to call the function public." + near;
            throw e;
        }
        // Over-long texts are refused before the call's transaction opens (the other argument
        // checks follow the role's, inside it).
        rpc::check_texts(*fn, body);
    } catch (const ApiError& e) {
        return send_rpc_error(res, e);
    }
    json result;
    std::optional<domain::Actor> committed_actor;
    json committed_args;
    // The argument lambda runs inside the transaction, after the role check, so arguments that
    // name a buyer are read only for a permitted caller.
    const bool done = guard_.run(
        req, res, shape, *claims, {fn->roles, fn->scope, fn->mode}, [&] { return rpc::check_arguments(*fn, body); },
        [&](store::Tx& tx, const domain::Actor& actor, json args) {
            // The actor and the arguments are copied before the arguments are moved into the Call,
            // so the follow-up after the commit sees what the write saw.
            if (fn->after_commit) committed_actor = actor, committed_args = args;
            rpc::Call call(*fn, std::move(args), actor, tx, settings_);
            result = fn->handler(call);
        });
    // Guard::run has already written the refusal in the rpc shape.
    if (!done) return;
    if (fn->after_commit) after_commit(req, *fn, *committed_actor, std::move(committed_args), result);
    send_json(res, 200, result);
}

void Routes::after_commit(const Request& req, const rpc::Function& fn, const domain::Actor& actor, json args,
                          json& result) {
    // When the function does not want the additions, the write's result goes out unchanged.
    if (!fn.after_commit->wanted(args, result)) return;
    try {
        // The additions come from a separate read transaction after the write has committed. The
        // result is replaced only if that read succeeds.
        result = store::with_transaction(db_, store::TxMode::Read, [&](store::Tx& tx) {
            rpc::Call call(fn, args, actor, tx, settings_);
            json answer = result;  // a retried read starts again from the write's answer
            fn.after_commit->add(call, answer);
            return answer;
        });
    } catch (const std::exception& e) {
        // The write has committed: its answer goes out as it is, without the additions.
        log::warn("after_commit_failed", {{"path", req.path}, {"detail", e.what()}});
    }
}

// ---- server functions ----------------------------------------------------------------------------
void Routes::server_function(const Request& req, Response& res) {
    // Checks run in the same order as in admit: key, then whether the function exists, then token.
    if (!guard_.api_key(req, res)) return;
    const rpc::ServerFunction* fn = server_functions_.find(req.matches[1]);
    if (!fn) return send_function_gateway_error(res, 404, "NOT_FOUND", text::kFunctionNotFound);
    const Shape shape = function_shape();
    const auto claims = guard_.token(req, res, shape);
    if (!claims) return;
    rpc::ServerReply reply;
    // Server functions take no declared arguments: their body is their own to read.
    const bool done = guard_.run(req, res, shape, *claims, {fn->roles, fn->scope, fn->mode}, [] { return json::object(); },
                                 [&](store::Tx& tx, const domain::Actor& actor, json) {
                                     const std::string host = req.header("Host");
                                     // A configured public URL always wins. Otherwise the base is
                                     // built from scheme() and the request's Host, e.g. Host
                                     // "h:8080" gives scheme()+"://h:8080", and an empty Host
                                     // falls back to public_url.
                                     const std::string base = settings_.public_url_configured || host.empty()
                                                                  ? settings_.public_url
                                                                  : std::string(settings_.scheme()) + "://" + host;
                                     rpc::ServerRequest sreq{actor, tx, settings_, auth_, req.body,
                                                             req.header("Content-Type"), req.header("x-file-name"), base};
                                     reply = fn->handler(sreq);
                                 });
    if (!done) return;
    // The reply is applied only after the commit; headers the function returns replace any of the
    // same name.
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    res.set_content(std::move(reply.body), reply.content_type);
}

// ---- signed download links -----------------------------------------------------------------------
namespace {

// A stored file's bytes as the transport sends them: piece after piece, each read in a short
// transaction of its own on a database worker.
class StoredFileBody final : public BodySource {
public:
    StoredFileBody(store::Database& db, domain::StoredFile file) : db_(db), file_(std::move(file)) {}
    std::uint64_t size() const override { return static_cast<std::uint64_t>(file_.size); }
    // Once every byte has been sent, an empty piece ends the stream. Otherwise pieces are read in
    // order by index, each in its own short read transaction.
    std::string next() override {
        if (sent_ >= size()) return {};
        auto piece = store::with_transaction(db_, store::TxMode::Read,
                                             [&](store::Tx& tx) { return domain::file_piece(tx, file_.id, index_); });
        // Removed since the download began (expired), or stored short: the client must not
        // take what it got for the whole file.
        if (!piece || piece->empty() || sent_ + piece->size() > size())
            throw std::runtime_error("stored file " + file_.id + " has no piece " + std::to_string(index_));
        ++index_;
        sent_ += piece->size();
        return std::move(*piece);
    }

private:
    store::Database& db_;
    const domain::StoredFile file_;
    // index_ is the number of the next piece to read, and sent_ is the number of bytes already
    // returned.
    std::int64_t index_ = 0;
    std::uint64_t sent_ = 0;
};

}  // namespace

void Routes::download(const Request& req, Response& res) {
    const std::string& bucket = req.matches[1];
    const std::string& path = req.matches[2];
    const std::string token = req.param("token");
    auto wrong_object = [&] {
        send_storage_error(res, 400, "InvalidSignature", "InvalidSignature", text::kLinkWrongObject);
    };
    // A missing token is refused before anything is looked up.
    if (token.empty()) return send_storage_error(res, 400, "InvalidJWT", "InvalidJWT", text::kJwtRequired);
    // The token is checked against "bucket/path", so a link signed for one object cannot fetch
    // another.
    const domain::LinkClaims link = domain::check_download_token(token, secrets_.jwt_secret, bucket + "/" + path);
    switch (link.check) {
        case domain::LinkCheck::Valid: break;
        case domain::LinkCheck::Expired: return send_storage_error(res, 400, "InvalidJWT", "InvalidJWT", text::kLinkExpired);
        case domain::LinkCheck::WrongObject: return wrong_object();
        case domain::LinkCheck::Invalid: return send_storage_error(res, 400, "InvalidJWT", "InvalidJWT", text::kLinkForged);
    }
    // The name the browser saves the file as is part of what the link was signed for: a link
    // whose `download` was changed is refused like one whose object was.
    const bool named = req.has_param("download");
    // A name carried in the link must match the download parameter exactly.
    if (named && link.file_name && req.param("download") != *link.file_name) return wrong_object();
    std::optional<domain::StoredFile> f;
    try {
        f = store::with_transaction(db_, store::TxMode::Read, [&](store::Tx& tx) { return domain::find_file(tx, bucket, path); });
    } catch (const std::exception& e) {
        // A database failure is only logged and mapped through internal_error for its public
        // message; the caller gets a 500 in the storage error shape.
        const ApiError a = internal_error(e, req);
        return send_storage_error(res, 500, "InternalError", "internal", a.message());
    }
    if (!f) return send_storage_error(res, 404, "NoSuchKey", "not_found", text::kObjectNotFound);
    // A link signed before names were holds its object's own name.
    if (named && !link.file_name && req.param("download") != f->file_name) return wrong_object();
    res.set_header("Cache-Control", "no-store");
    // Expires carries the stored file's own expiry.
    res.set_header("Expires", http_date(f->expires_at));
    // Always an attachment, never shown in place: a handed-over file could be a page with a
    // script, and this origin also serves the app.
    res.set_header("X-Content-Type-Options", "nosniff");
    const std::string enc = domain::uri_component(f->file_name);
    // The name is percent-encoded once, and the same encoded value fills both the plain filename
    // and the UTF-8 filename* form.
    res.set_header("Content-Disposition", "attachment; filename=" + enc + "; filename*=UTF-8''" + enc);
    res.set_header("Content-Type", f->content_type);
    // The file record moves into the body source, and the transport pulls pieces from it instead
    // of sending `body`.
    res.stream = std::make_shared<StoredFileBody>(db_, std::move(*f));
}

// ---- the REST root: the OpenAPI document of every database function, for a caller with the key ----
void Routes::rest_root(const Request& req, Response& res) {
    // The OpenAPI document needs only the key, not a token.
    if (!guard_.api_key(req, res)) return;
    send_json(res, 200, rpc::openapi_document(registry_));
}

// ---- the app page ------------------------------------------------------------------------------
void Routes::page(const Request&, Response& res) {
    // The file is read again whenever it changes, and a missing file gives 503.
    auto bytes = page_file_->bytes();
    if (!bytes) return send_json(res, 503, {{"message", msg::kPageMissing.text}});
    res.set_header("Cache-Control", "no-store, no-cache, must-revalidate, max-age=0");
    res.set_header("Pragma", "no-cache");
    res.set_header("Expires", "0");
    // Unlike the console, the page is served byte for byte, with no key written in.
    res.set_content(*bytes, "text/html; charset=utf-8");
}

}  // namespace quenor::http

namespace quenor::http {

// ---- metrics ------------------------------------------------------------------------------------
namespace {

bool is_loopback(const std::string& address) {
    boost::system::error_code ec;
    // An address that cannot be parsed is never treated as loopback.
    auto a = boost::asio::ip::make_address(address, ec);
    if (ec) return false;
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    return a.is_loopback();
}

}  // namespace

bool Routes::may_read_metrics(const Request& req) const {
    // A request a proxy on this machine relayed comes from loopback too, but from anyone: it
    // needs the token like any other outside caller.
    const bool relayed =
        req.has_header("X-Forwarded-For") || req.has_header("Forwarded") || req.has_header("X-Real-IP");
    if (is_loopback(req.remote_addr) && !relayed) return true;
    const std::string& token = settings_.metrics_token;
    const std::string auth = req.header("Authorization");
    const std::string bearer = "Bearer ";
    // An empty metrics_token lets in only direct loopback callers. Otherwise the "Bearer " prefix
    // matches in any case ("bearer abc" passes for token "abc"), and the rest is compared in
    // constant time.
    return !token.empty() && auth.size() > bearer.size() &&
           boost::beast::iequals(auth.substr(0, bearer.size()), bearer) &&
           crypto::equal_constant_time(auth.substr(bearer.size()), token);
}

void Routes::metrics_page(const Request& req, Response& res) {
    if (!may_read_metrics(req)) {
        send_json(res, 401, {{"code", msg::kMetricsRefused.code}, {"message", msg::kMetricsRefused.text}});
        // The 401 names the Bearer scheme so that a client knows to send the token.
        res.set_header("WWW-Authenticate", "Bearer realm=\"metrics\"");
        return;
    }
    res.set_header("Cache-Control", "no-store");
    // Without a gauges callback, the page is rendered from default-constructed Gauges.
    res.set_content(metrics::render(gauges_ ? gauges_() : metrics::Gauges{}),
                    "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace quenor::http
