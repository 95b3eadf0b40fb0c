// Settings of the service: defaults, then the settings file in the data folder
// (settings.json), then the environment, then command-line flags. Secrets live apart in
// secrets.json (mode 0600), are generated on first start and are never logged or answered.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quenor {

struct Settings {
    std::string data_dir;
    std::string listen = "127.0.0.1:54321";      // HOST:PORT; port 0 picks a free one
    std::string public_url;                       // base URL the outside sees; default http://<listen>
    bool public_url_configured = false;           // false: links use the address the request came to
    int token_lifetime_s = 3600;                  // access token lifetime
    int low_stock_threshold = 3;                  // 1..N pieces on hand counts as low stock
    int signin_per_ip_per_5min = 150;             // sign-in requests (all grants, verify) per client address
    int signin_ip_burst = 30;
    int signin_per_email_per_5min = 30;           // password attempts per e-mail
    int signin_email_burst = 10;
    int refresh_reuse_interval_s = 10;            // a rotated refresh token still answers this long
    int one_time_token_lifetime_s = 300;          // single-use sign-in links
    int download_link_lifetime_s = 3600;          // signed storage links and their files
    std::string password_hashing = "interactive"; // interactive | moderate | sensitive | min (tests only)
    std::string page_file;                        // the built client document served at "/"
    std::string admin_file;                       // the built company console served at "/admin"
    int threads = 4;                              // workers for database work (see README, Serving)
    int max_connections = 20000;                  // open connections; more are refused with 503
    std::size_t max_json_bytes = 1 << 20;         // sign-in and database-function bodies
    std::size_t max_file_bytes = 25 << 20;        // server-function bodies (file hand-off)
    std::size_t max_body_bytes_in_flight = 256 << 20;  // all request bodies held at once; beyond: 503
    int min_body_bytes_per_s = 16 * 1024;              // a body slower than this (over 10 s) is cut: 408; 0: never
    // HTTPS: a PEM certificate chain and its private key. Both set: the service speaks only HTTPS
    // (read again on SIGHUP); both empty: plain HTTP (loopback, or behind a proxy that ends TLS).
    std::string tls_certificate_file;
    std::string tls_key_file;
    // GET /metrics answers loopback callers, and others that bring this as a bearer token. A
    // secret: never logged or answered. Empty: loopback only.
    std::string metrics_token;

    bool tls() const { return !tls_certificate_file.empty(); }
    // "https" or "http": how this service's own address is written.
    const char* scheme() const { return tls() ? "https" : "http"; }

    std::string listen_host() const;
    int listen_port() const;
    // postgresql://... to keep the records on a PostgreSQL server (several instances may share
    // it); empty: SQLite in the data folder. May carry a password: never logged.
    std::string database_url;

    std::string database_path() const { return data_dir + "/quenor-cloud.db"; }
    // What store::Database opens: the URL when set, else the file in the data folder.
    std::string database_location() const { return database_url.empty() ? database_path() : database_url; }
};

struct Secrets {
    std::string jwt_secret;       // raw bytes; signs access tokens and download links
    std::string publishable_key;  // 46 characters, the public `apikey`
};

// The data folder: QUENOR_CLOUD_DATA, else $XDG_DATA_HOME/quenor-cloud, else ~/.local/share/quenor-cloud.
std::string default_data_dir();

// Reads settings for the data folder (file, then environment). Throws std::runtime_error with a
// readable text on a malformed file or value.
Settings load_settings(const std::string& data_dir);

// Creates the data folder (mode 0700) and writes settings.json with the defaults when missing.
void write_default_settings(const std::string& data_dir);

// Reads secrets.json, creating it with fresh secrets (mode 0600) when missing.
Secrets ensure_secrets(const std::string& data_dir);
// Writes secrets.json (mode 0600), replacing what is there (moving a deployment).
void write_secrets(const std::string& data_dir, const Secrets& s);
std::optional<Secrets> read_secrets(const std::string& data_dir);

// A publishable key of the hosted format: "sb_publishable_" + 22 random + "_" + 8 checksum.
std::string make_publishable_key();
bool looks_like_publishable_key(const std::string& key);

}  // namespace quenor
