#include "http/server.hpp"

#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <shared_mutex>
#include <sstream>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "domain/files/files.hpp"
#include "http/wire.hpp"

namespace quenor::http {

using nlohmann::json;

namespace {

thread_local std::chrono::steady_clock::time_point request_started;

// "rpc name", "server function name" or "token:<grant>" for the request log.
std::string function_of(const httplib::Request& req) {
    for (const char* prefix : {"/rest/v1/rpc/", "/functions/v1/"})
        if (req.path.rfind(prefix, 0) == 0) return req.path.substr(std::string(prefix).size());
    if (req.path == "/auth/v1/token") return "token:" + req.get_param_value("grant_type");
    if (req.path == "/auth/v1/verify") return "verify";
    return "";
}

json parse_body(const std::string& body) {
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
    return json::parse(body, nullptr, false);
}

// The error for an exception that is not an ApiError: nothing was written (the transaction
// rolled back), and no internal detail reaches the answer.
ApiError internal_error(const std::exception& e, const httplib::Request& req) {
    if (dynamic_cast<const store::ConstraintError*>(&e)) {
        log::warn("conflict", {{"path", req.path}, {"detail", e.what()}});
        ApiError a = quenor::error(ErrorKind::Refused, msg::kConflict);
        return a;
    }
    log::error("internal_error", {{"path", req.path}, {"detail", e.what()}});
    return quenor::error(ErrorKind::Internal, msg::kInternal);
}

// The built client document, re-read when the file changes (a page rebuild needs no restart).
class PageFile {
public:
    explicit PageFile(std::string path) : path_(std::move(path)) {}
    std::shared_ptr<const std::string> bytes() {
        struct stat st{};
        if (::stat(path_.c_str(), &st) != 0) return nullptr;
        const std::pair<long long, long long> stamp{st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, static_cast<long long>(st.st_size)};
        {
            std::shared_lock lock(m_);
            if (page_ && stamp == stamp_) return page_;
        }
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        auto fresh = std::make_shared<const std::string>(ss.str());
        std::unique_lock lock(m_);
        page_ = fresh;
        stamp_ = stamp;
        return page_;
    }

private:
    std::string path_;
    std::shared_mutex m_;
    std::shared_ptr<const std::string> page_;
    std::pair<long long, long long> stamp_{-1, -1};
};

}  // namespace

struct Server::Impl {
    explicit Impl(const std::string& page) : page(page) {}
    PageFile page;
};

Server::Server(const Settings& settings, const Secrets& secrets, store::Database& db)
    : settings_(settings),
      secrets_(secrets),
      db_(db),
      auth_(settings, secrets, db),
      http_(std::make_unique<httplib::Server>()),
      impl_(std::make_unique<Impl>(settings.page_file)) {
    rpc::register_all(registry_);
    rpc::register_server_functions(server_functions_);
    routes();
}

Server::~Server() = default;

int Server::bind() {
    const int port = settings_.listen_port();
    if (port == 0) return http_->bind_to_any_port(settings_.listen_host());
    return http_->bind_to_port(settings_.listen_host(), port) ? port : -1;
}

bool Server::run() { return http_->listen_after_bind(); }

void Server::stop() { http_->stop(); }

void Server::routes() {
    httplib::Server& s = *http_;
    const int threads = settings_.threads;
    s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    s.set_keep_alive_max_count(100000);
    s.set_tcp_nodelay(true);  // answers leave at once instead of waiting on the client's delayed ACK
    s.set_payload_max_length(settings_.max_file_bytes);

    // CORS preflights are answered on every path before any check.
    s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        request_started = std::chrono::steady_clock::now();
        if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
        answer_preflight(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) { add_cors_headers(res); });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 404) send_json(res, 404, {{"message", msg::kNoRoute.text}});
        else if (res.status == 413) send_json(res, 413, {{"code", msg::kBodyTooLarge.code}, {"message", msg::kBodyTooLarge.text}});
        else send_json(res, res.status, {{"message", httplib::detail::status_message(res.status)}});
    });
    s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            send_rpc_error(res, internal_error(e, req));
        } catch (...) {
            send_rpc_error(res, quenor::error(ErrorKind::Internal, msg::kInternal));
        }
    });
    s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request_started).count();
        log::info("request", {{"method", req.method}, {"path", req.path}, {"fn", function_of(req)},
                              {"status", res.status}, {"ms", std::round(ms * 100) / 100}, {"client", req.remote_addr}});
    });

    // ---- sign-in -------------------------------------------------------------------------
    auto signin = [this](const httplib::Request& req, httplib::Response& res, auto grant) {
        if (!check_api_key(req, res, secrets_.publishable_key)) return;
        if (!auth_.allow_client(req.remote_addr))
            return send_auth_error(req, res, {429, "over_request_rate_limit", auth::text::kRateLimited});
        if (req.body.size() > settings_.max_json_bytes)
            return send_auth_error(req, res, {413, "request_too_large", std::string(msg::kBodyTooLarge.text)});
        const json body = parse_body(req.body);
        if (body.is_discarded() || !body.is_object())
            return send_auth_error(req, res, {400, "bad_json", std::string(auth::text::kBadJson) + ": invalid JSON object"});
        try {
            const auth::AuthResult r = grant(body);
            if (r.error) return send_auth_error(req, res, *r.error);
            send_json(res, 200, *r.answer);
        } catch (const std::exception& e) {
            log::error("signin_failure", {{"path", req.path}, {"detail", e.what()}});
            send_auth_error(req, res, {500, "unexpected_failure", auth::text::kDatabaseError});
        }
    };
    s.Post("/auth/v1/token", [this, signin](const httplib::Request& req, httplib::Response& res) {
        const std::string grant = req.get_param_value("grant_type");
        if (grant == "password") return signin(req, res, [this](const json& b) { return auth_.password_grant(b); });
        if (grant == "refresh_token") return signin(req, res, [this](const json& b) { return auth_.refresh_grant(b); });
        if (!check_api_key(req, res, secrets_.publishable_key)) return;
        send_auth_error(req, res, {400, "invalid_credentials", auth::text::kUnsupportedGrant});
    });
    s.Post("/auth/v1/verify", [this, signin](const httplib::Request& req, httplib::Response& res) {
        signin(req, res, [this](const json& b) { return auth_.verify(b); });
    });

    // ---- database functions -------------------------------------------------------------
    s.Post(R"(/rest/v1/rpc/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!check_api_key(req, res, secrets_.publishable_key)) return;
        const std::string name = req.matches[1];
        try {
            auth::AccessClaims claims;
            switch (auth_.check_access_token(req.get_header_value("Authorization"), claims)) {
                case auth::TokenCheck::Valid: break;
                case auth::TokenCheck::Expired: throw quenor::error(ErrorKind::Unauthorized, msg::kJwtExpired);
                default: throw quenor::error(ErrorKind::Unauthorized, msg::kJwtInvalid);
            }
            if (req.body.size() > settings_.max_json_bytes) throw quenor::error(ErrorKind::TooLarge, msg::kBodyTooLarge);
            const json body = parse_body(req.body);
            if (body.is_discarded()) throw bad_request(msg::kInvalidJson);
            if (!body.is_object()) throw bad_request(msg::kArgumentsNotObject);
            const rpc::Function* fn = registry_.find(name);
            if (!fn) {
                ApiError e = not_found(msg::kUnknownFunction, {{"name", name}, {"args", ""}});
                const std::string near = registry_.closest(name);
                e.details = "Searched for the function public." + name +
                            " with the given parameters, but no matches were found in the schema cache.";
                if (!near.empty()) e.hint = "Perhaps you meant to call the function public." + near;
                throw e;
            }
            store::Tx tx(db_.connection(), fn->mode);
            const domain::Caller caller = domain::load_caller(tx, claims.user_id, claims.session_id);
            if (!domain::has(fn->roles, caller.role())) throw forbidden();
            json args = rpc::check_arguments(*fn, body);
            const domain::Actor actor = rpc::resolve_scope(fn->scope, caller, args, tx);
            rpc::Call call(*fn, std::move(args), actor, tx, settings_);
            const json result = fn->handler(call);
            tx.commit();
            send_json(res, 200, result);
        } catch (const ApiError& e) {
            send_rpc_error(res, e);
        } catch (const std::exception& e) {
            send_rpc_error(res, internal_error(e, req));
        }
    });
    auto wrong_method = [](const char* method) {
        return [method](const httplib::Request&, httplib::Response& res) {
            send_rpc_error(res, quenor::error(ErrorKind::BadRequest, msg::kWrongMethod, {{"method", method}}));
            res.status = 405;
        };
    };
    s.Get(R"(/rest/v1/rpc/([^/]+))", wrong_method("GET"));
    s.Put(R"(/rest/v1/rpc/([^/]+))", wrong_method("PUT"));
    s.Patch(R"(/rest/v1/rpc/([^/]+))", wrong_method("PATCH"));
    s.Delete(R"(/rest/v1/rpc/([^/]+))", wrong_method("DELETE"));

    // ---- server functions ---------------------------------------------------------------
    s.Post(R"(/functions/v1/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!check_api_key(req, res, secrets_.publishable_key)) return;
        const rpc::ServerFunction* fn = server_functions_.find(req.matches[1]);
        if (!fn) return send_function_gateway_error(res, 404, "NOT_FOUND", text::kFunctionNotFound);
        auth::AccessClaims claims;
        switch (auth_.check_access_token(req.get_header_value("Authorization"), claims)) {
            case auth::TokenCheck::Valid: break;
            case auth::TokenCheck::Missing: return send_function_gateway_error(res, 401, 401, text::kMissingAuthorization);
            default: return send_function_gateway_error(res, 401, 401, text::kInvalidJwt);
        }
        try {
            store::Tx tx(db_.connection(), fn->mode);
            std::optional<domain::Caller> caller;
            try {
                caller = domain::load_caller(tx, claims.user_id, claims.session_id);
            } catch (const ApiError&) {
                return send_function_gateway_error(res, 401, 401, text::kInvalidJwt);
            }
            if (!domain::has(fn->roles, caller->role())) throw forbidden();
            const domain::Actor actor = rpc::resolve_scope(fn->scope, *caller, json::object(), tx);
            // The HTTP library has already percent-decoded header values.
            const std::string file_name = req.get_header_value("x-file-name");
            const std::string host = req.get_header_value("Host");
            const std::string base =
                settings_.public_url_configured || host.empty() ? settings_.public_url : "http://" + host;
            rpc::ServerRequest sreq{actor, tx,       settings_, auth_, req.body, req.get_header_value("Content-Type"),
                                    file_name, base};
            rpc::ServerReply reply = fn->handler(sreq);
            tx.commit();
            res.status = reply.status;
            for (const auto& [k, v] : reply.headers) res.set_header(k, v);
            res.set_content(std::move(reply.body), reply.content_type);
        } catch (const ApiError& e) {
            send_function_error(res, e);
        } catch (const std::exception& e) {
            send_function_error(res, internal_error(e, req));
        }
    });

    // ---- signed download links ----------------------------------------------------------
    s.Get(R"(/storage/v1/object/sign/([^/]+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string bucket = req.matches[1], path = req.matches[2];
        const std::string token = req.get_param_value("token");
        if (token.empty()) return send_storage_error(res, 400, "InvalidJWT", "InvalidJWT", text::kJwtRequired);
        switch (domain::check_download_token(token, secrets_.jwt_secret, bucket + "/" + path)) {
            case domain::LinkCheck::Valid: break;
            case domain::LinkCheck::Expired:
                return send_storage_error(res, 400, "InvalidJWT", "InvalidJWT", text::kLinkExpired);
            case domain::LinkCheck::WrongObject:
                return send_storage_error(res, 400, "InvalidSignature", "InvalidSignature", text::kLinkWrongObject);
            case domain::LinkCheck::Invalid:
                return send_storage_error(res, 400, "InvalidJWT", "InvalidJWT", text::kLinkForged);
        }
        std::optional<domain::StoredFile> f;
        {
            store::Tx tx(db_.connection(), store::TxMode::Read);
            f = domain::find_file(tx, bucket, path);
            tx.commit();
        }
        if (!f) return send_storage_error(res, 404, "NoSuchKey", "not_found", text::kObjectNotFound);
        res.set_header("Cache-Control", "no-store");
        res.set_header("Expires", http_date(f->expires_at));
        if (req.has_param("download")) {
            const std::string name = req.get_param_value("download").empty() ? f->file_name : req.get_param_value("download");
            const std::string enc = domain::uri_component(name);
            res.set_header("Content-Disposition", "attachment; filename=" + enc + "; filename*=UTF-8''" + enc);
        }
        res.set_content(f->bytes, f->content_type);
    });

    // ---- the app page and a health probe ------------------------------------------------
    auto page = [this](const httplib::Request&, httplib::Response& res) {
        auto bytes = impl_->page.bytes();
        if (!bytes) return send_json(res, 503, {{"message", msg::kPageMissing.text}});
        res.set_header("Cache-Control", "no-store, no-cache, must-revalidate, max-age=0");
        res.set_header("Pragma", "no-cache");
        res.set_header("Expires", "0");
        res.set_content(*bytes, "text/html; charset=utf-8");
    };
    s.Get("/", page);
    s.Get("/index.html", page);
    s.Get("/health", [](const httplib::Request&, httplib::Response& res) { send_json(res, 200, {{"status", "ok"}}); });
}

}  // namespace quenor::http
