/*
 * Builds a Settings value from built-in defaults, then the data folder's settings.json, then
 * QUENOR_CLOUD_* environment variables, and checks the result as a whole. One table of Field
 * entries ties each settable member to its file key and its environment name. Each entry has a
 * setter that parses text and a getter that yields JSON, so loading and writing the defaults walk
 * the same list. The data folder also holds secrets.json; both files are written through a
 * temporary file with mode 0600 into a folder set to 0700. The publishable key format is produced
 * and recognised here as well.
 */
#include "core/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/crypto.hpp"

namespace quenor {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One settable member. The setter takes the value as text, from the file or the environment, and
// throws on a bad one; the getter gives the current value for the defaults file.
struct Field {
    const char* key;  // in settings.json
    const char* env;  // environment override
    std::function<void(Settings&, const std::string&)> set;
    std::function<json(const Settings&)> get;
};

int to_int(const std::string& key, const std::string& v, int min) {
    try {
        std::size_t used = 0;
        // std::stoi throws when the text does not start with a number or does not fit an int. The
        // catch turns that, a trailing remainder such as "12x" (used stops at 2), and a value
        // under min into one message.
        const int n = std::stoi(v, &used);
        if (used == v.size() && n >= min) return n;
    } catch (...) {}
    throw std::runtime_error("setting " + key + " must be a whole number of at least " + std::to_string(min) +
                             " (got \"" + v + "\")");
}

// #name stringizes the member, so the settings.json key and the error text always match the
// member's name.
#define INT_FIELD(name, env, min)                                                           \
    Field {                                                                                 \
        #name, env, [](Settings& s, const std::string& v) { s.name = to_int(#name, v, min); }, \
            [](const Settings& s) { return json(s.name); }                                  \
    }
std::size_t to_size(const std::string& key, const std::string& v, std::size_t min) {
    try {
        std::size_t used = 0;
        // Parsed as long long so that a negative value is seen and refused instead of wrapping
        // into a huge size_t.
        const long long n = std::stoll(v, &used);
        if (used == v.size() && n >= 0 && static_cast<unsigned long long>(n) >= min) return static_cast<std::size_t>(n);
    } catch (...) {}
    throw std::runtime_error("setting " + key + " must be a whole number of bytes, at least " + std::to_string(min) +
                             " (got \"" + v + "\")");
}

#define SIZE_FIELD(name, env, min)                                                                                     \
    Field {                                                                                                            \
#name, env,                                                                                                    \
            [](Settings & s,                                                                                           \
               const std::string& v) { s.name = to_size(#name, v, min); },                                             \
                                                                        [](const Settings& s) { return json(s.name); } \
    }
#define TEXT_FIELD(name, env)                                                  \
    Field {                                                                    \
        #name, env, [](Settings& s, const std::string& v) { s.name = v; },     \
            [](const Settings& s) { return json(s.name); }                     \
    }

const std::vector<Field>& fields() {
    // Built once, on the first call; values are set in this order.
    static const std::vector<Field> all = {
        TEXT_FIELD(listen, "QUENOR_CLOUD_LISTEN"),
        TEXT_FIELD(public_url, "QUENOR_CLOUD_PUBLIC_URL"),
        INT_FIELD(token_lifetime_s, "QUENOR_CLOUD_TOKEN_LIFETIME", 120),
        INT_FIELD(low_stock_threshold, "QUENOR_CLOUD_LOW_STOCK", 1),
        INT_FIELD(signin_per_ip_per_5min, "QUENOR_CLOUD_SIGNIN_PER_IP", 1),
        INT_FIELD(signin_ip_burst, "QUENOR_CLOUD_SIGNIN_IP_BURST", 1),
        INT_FIELD(signin_per_email_per_5min, "QUENOR_CLOUD_SIGNIN_PER_EMAIL", 1),
        INT_FIELD(signin_email_burst, "QUENOR_CLOUD_SIGNIN_EMAIL_BURST", 1),
        INT_FIELD(refresh_reuse_interval_s, "QUENOR_CLOUD_REFRESH_REUSE_INTERVAL", 0),
        INT_FIELD(one_time_token_lifetime_s, "QUENOR_CLOUD_ONE_TIME_TOKEN_LIFETIME", 1),
        INT_FIELD(download_link_lifetime_s, "QUENOR_CLOUD_DOWNLOAD_LINK_LIFETIME", 1),
        TEXT_FIELD(password_hashing, "QUENOR_CLOUD_PASSWORD_HASHING"),
        TEXT_FIELD(page_file, "QUENOR_CLOUD_PAGE"),
        TEXT_FIELD(admin_file, "QUENOR_CLOUD_ADMIN"),
        INT_FIELD(threads, "QUENOR_CLOUD_THREADS", 2),
        INT_FIELD(max_connections, "QUENOR_CLOUD_MAX_CONNECTIONS", 1),
        TEXT_FIELD(database_url, "QUENOR_CLOUD_DATABASE_URL"),
        INT_FIELD(max_file_bytes, "QUENOR_CLOUD_MAX_FILE_BYTES", 1024),
        SIZE_FIELD(max_body_bytes_in_flight, "QUENOR_CLOUD_MAX_BODY_BYTES_IN_FLIGHT", 1 << 20),
        INT_FIELD(min_body_bytes_per_s, "QUENOR_CLOUD_MIN_BODY_BYTES_PER_S", 0),
        TEXT_FIELD(tls_certificate_file, "QUENOR_CLOUD_TLS_CERTIFICATE_FILE"),
        TEXT_FIELD(tls_key_file, "QUENOR_CLOUD_TLS_KEY_FILE"),
        TEXT_FIELD(metrics_token, "QUENOR_CLOUD_METRICS_TOKEN"),
    };
    return all;
}

std::string executable_dir() {
    std::error_code ec;
    // Reads the link that names the running binary (a /proc path, so Linux). When it cannot be
    // read, "." is used, and the page paths become relative to the current folder.
    const auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : p.parent_path().string();
}

void validate(const Settings& s) {
    // Splits at the last colon so a host that contains colons keeps them: "[::1]:8080" gives port
    // 8080. ":8080" (colon at 0) and a value with no colon are refused.
    const auto colon = s.listen.rfind(':');
    if (colon == std::string::npos || colon == 0) throw std::runtime_error("setting listen must be HOST:PORT");
    // Only the form of the port is checked here: a whole number, 0 or more.
    to_int("listen port", s.listen.substr(colon + 1), 0);
    const std::string& h = s.password_hashing;
    if (h != "interactive" && h != "moderate" && h != "sensitive" && h != "min")
        throw std::runtime_error("setting password_hashing must be interactive, moderate, sensitive or min");
    // The budget for bodies in flight must hold at least one file at its largest.
    if (s.max_body_bytes_in_flight < s.max_file_bytes)
        throw std::runtime_error("setting max_body_bytes_in_flight must be at least max_file_bytes (" +
                                 std::to_string(s.max_file_bytes) + ")");
    // tls() looks only at the certificate file, so without this check a key given alone would go
    // unused.
    if (s.tls_certificate_file.empty() != s.tls_key_file.empty())
        throw std::runtime_error("settings tls_certificate_file and tls_key_file go together: set both or neither");
    if (!s.database_url.empty() && s.database_url.rfind("postgresql://", 0) != 0 && s.database_url.rfind("postgres://", 0) != 0)
        throw std::runtime_error("setting database_url must start with postgresql://");
}

void write_private_file(const std::string& path, const std::string& text, mode_t mode) {
    const std::string tmp = path + ".tmp";
    // Writes beside the target first, so a failed write leaves the old file in place.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + tmp);
    ::fchmod(fd, mode);
    // open applies its mode only when it creates the file, and masks it with the umask, so the
    // fchmod above sets the mode exactly. fsync makes the bytes durable before the rename puts
    // them in place.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // On POSIX, rename replaces the target in one step, so readers see either the old file or the
    // whole new one.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

void ensure_dir(const std::string& dir) {
    std::error_code ec;
    // A folder that already exists is accepted, and its mode is then set to 0700 whether it was
    // made now or earlier.
    fs::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create the data folder " + dir + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
}

}  // namespace

// Both split at the last colon, as validate does, and rely on validate having passed.
std::string Settings::listen_host() const { return listen.substr(0, listen.rfind(':')); }
int Settings::listen_port() const { return std::stoi(listen.substr(listen.rfind(':') + 1)); }

std::string default_data_dir() {
    // An empty variable counts as unset, here and for the fallbacks below.
    if (const char* d = std::getenv("QUENOR_CLOUD_DATA"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/quenor-cloud";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/quenor-cloud";
}

Settings load_settings(const std::string& data_dir) {
    Settings s;
    s.data_dir = data_dir;
    // These defaults depend on where the binary lives, so they are set here rather than in
    // Settings; the file and the environment below may still replace them.
    s.page_file = executable_dir() + "/../page/index.html";
    s.admin_file = executable_dir() + "/../admin/index.html";
    const std::string file = data_dir + "/settings.json";
    if (fs::exists(file)) {
        std::ifstream in(file);
        // Parsing without exceptions yields a discarded value on bad JSON, which is reported below
        // with the file's name.
        json j = json::parse(in, nullptr, false);
        if (j.is_discarded() || !j.is_object()) throw std::runtime_error(file + " is not a JSON object");
        for (const auto& f : fields()) {
            if (!j.contains(f.key)) continue;
            const json& v = j.at(f.key);
            // Every value goes through the text setter. A number 3600 is dumped as "3600" and
            // parsed like an environment value, while true becomes "true" and is refused by
            // to_int. Keys that are not in the table are ignored.
            f.set(s, v.is_string() ? v.get<std::string>() : v.dump());
        }
    }
    for (const auto& f : fields())
        if (const char* v = std::getenv(f.env); v && *v) f.set(s, v);
    // Runs once every source has been applied, so rules that span fields see the final values.
    validate(s);
    return s;
}

void write_default_settings(const std::string& data_dir) {
    ensure_dir(data_dir);
    const std::string file = data_dir + "/settings.json";
    // An existing file is never rewritten, so edits made to it survive a restart.
    if (fs::exists(file)) return;
    Settings defaults;
    json j = json::object();
    // The paths that depend on the binary's place, the two URLs and the metrics token are left
    // out; on load they keep their defaults.
    for (const auto& f : fields())
        if (std::string(f.key) != "page_file" && std::string(f.key) != "admin_file" &&
            std::string(f.key) != "public_url" && std::string(f.key) != "database_url" &&
            std::string(f.key) != "metrics_token")
            j[f.key] = f.get(defaults);
    write_private_file(file, j.dump(2) + "\n", 0600);
}

std::string make_publishable_key() {
    const std::string prefix = "sb_publishable_";
    // 17 random bytes encode to 23 base64url characters, and the first 22 are kept. The key is
    // then 15 + 22 + 1 + 8 = 46 characters, with '_' at index 37, which is what
    // looks_like_publishable_key checks.
    const std::string random = crypto::base64url(crypto::random_bytes(17)).substr(0, 22);
    // The checksum is taken over a fixed tag, the prefix and the random part, so it depends on all
    // three.
    const std::string check = crypto::base64url(crypto::sha256("quenor-cloud|" + prefix + random)).substr(0, 8);
    return prefix + random + "_" + check;
}

bool looks_like_publishable_key(const std::string& key) {
    // Checks the shape only: 46 characters, the prefix, '_' at index 37, and nothing but letters,
    // digits, '_' or '-' after the prefix.
    if (key.size() != 46 || key.rfind("sb_publishable_", 0) != 0 || key[37] != '_') return false;
    for (char c : key.substr(15))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

std::optional<Secrets> read_secrets(const std::string& data_dir) {
    const std::string file = data_dir + "/secrets.json";
    // A missing file gives nullopt, which ensure_secrets treats as a first start.
    if (!fs::exists(file)) return std::nullopt;
    std::ifstream in(file);
    json j = json::parse(in, nullptr, false);
    Secrets s;
    // A file that exists but is not a JSON object, lacks a string jwt_secret, fails base64url
    // decoding or decodes to fewer than 32 bytes throws. ensure_secrets passes that on, so damaged
    // secrets are not silently replaced.
    if (j.is_discarded() || !j.is_object() || !j.value("jwt_secret", json()).is_string() ||
        !crypto::base64url_decode(j["jwt_secret"].get<std::string>(), s.jwt_secret) || s.jwt_secret.size() < 32)
        throw std::runtime_error(file + " is damaged: jwt_secret is missing or too short");
    // A missing key gives "", which the shape check below refuses.
    s.publishable_key = j.value("publishable_key", "");
    if (!looks_like_publishable_key(s.publishable_key))
        throw std::runtime_error(file + " is damaged: publishable_key is not a 46-character key");
    return s;
}

void write_secrets(const std::string& data_dir, const Secrets& s) {
    ensure_dir(data_dir);
    // jwt_secret holds raw bytes, so it is base64url-encoded for JSON; read_secrets decodes it
    // back.
    json j = {{"jwt_secret", crypto::base64url(s.jwt_secret)}, {"publishable_key", s.publishable_key}};
    write_private_file(data_dir + "/secrets.json", j.dump(2) + "\n", 0600);
}

Secrets ensure_secrets(const std::string& data_dir) {
    if (auto s = read_secrets(data_dir)) return *s;
    // 64 random bytes, twice the 32 that read_secrets requires.
    Secrets s{crypto::random_bytes(64), make_publishable_key()};
    write_secrets(data_dir, s);
    return s;
}

}  // namespace quenor
