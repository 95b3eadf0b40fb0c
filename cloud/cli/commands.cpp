/*
 * Implements the command-line front end: run picks a command by its first word, and each cmd_
 * function parses its own options into Args with parse. Most commands then open the deployment
 * through open_data and do their work in write transactions. Usage problems throw UsageError and
 * end with status 2; other exceptions end with status 1, and run catches both. Only serve keeps
 * logging on; the other commands print plain results to standard output and progress to standard
 * error.
 */
#include "cli/commands.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "auth/password.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "core/settings.hpp"
#include "store/secrets.hpp"
#include "domain/identity/accounts.hpp"
#include "cli/demo.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "http/server.hpp"
#include "rpc/schema.hpp"
#include "store/backup.hpp"
#include "store/copy.hpp"
#include "store/migrate.hpp"

namespace quenor::cli {

namespace {

// Thrown for bad command lines; run reports it with a pointer to the command's --help and exit
// status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parsed "--flag value", "--flag=value", "--switch" and positional words.
struct Args {
    // Each flag keeps every value it was given, in order, so one can refuse repeats and many can
    // collect them.
    std::map<std::string, std::vector<std::string>> flags;
    std::vector<std::string> words;
    // Set by --help or -h anywhere among the words.
    bool help = false;

    std::optional<std::string> one(const std::string& f) const {
        auto it = flags.find(f);
        if (it == flags.end()) return std::nullopt;
        // Refuses repeats: "--email a --email b" throws instead of keeping either value.
        if (it->second.size() > 1) throw UsageError("--" + f + " may be given once");
        return it->second.front();
    }
    std::string need(const std::string& f) const {
        auto v = one(f);
        // An empty value, as in "--email=", counts as missing.
        if (!v || v->empty()) throw UsageError("--" + f + " is required");
        return *v;
    }
    std::vector<std::string> many(const std::string& f) const {
        auto it = flags.find(f);
        return it == flags.end() ? std::vector<std::string>{} : it->second;
    }
    // Used for switches, whose recorded value is always empty.
    bool has(const std::string& f) const { return flags.count(f) > 0; }
};

// `valued` flags take a value; `switches` do not.
Args parse(const std::vector<std::string>& in, std::set<std::string> valued, const std::set<std::string>& switches) {
    // Every command accepts these two, so callers list only their own flags.
    valued.insert({"data", "database-url"});  // every command's
    Args a;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string& w = in[i];
        if (w == "--help" || w == "-h") {
            a.help = true;
            continue;
        }
        // Anything not starting with "--" is positional, including a lone "-x"; -h is the only
        // single-dash form recognized.
        if (w.rfind("--", 0) != 0) {
            a.words.push_back(w);
            continue;
        }
        std::string name = w.substr(2), value;
        const auto eq = name.find('=');
        const bool inline_value = eq != std::string::npos;
        // Splits at the first '=', so "--name=a=b" gives the value "a=b".
        if (inline_value) value = name.substr(eq + 1), name = name.substr(0, eq);
        // Switches are checked first, so a name in both sets behaves as a switch.
        if (switches.count(name)) {
            if (inline_value) throw UsageError("--" + name + " takes no value");
            // A switch records an empty string, so has and many see it like any other flag.
            a.flags[name].push_back("");
        } else if (valued.count(name)) {
            if (!inline_value) {
                if (i + 1 >= in.size()) throw UsageError("--" + name + " needs a value");
                // The next word is taken as the value even when it starts with "--", so "--name
                // --help" sets name to "--help".
                value = in[++i];
            }
            a.flags[name].push_back(value);
        } else {
            // Any other flag is an error, so a typo is never silently ignored.
            throw UsageError("unknown option --" + name);
        }
    }
    return a;
}

// An empty "--data=" value is passed through as it is, because one does not reject empty values
// the way need does.
std::string data_dir(const Args& a) { return a.one("data").value_or(default_data_dir()); }

// The settings of the data folder, with --database-url over the file and the environment.
Settings settings_of(const Args& a) {
    const std::string dir = data_dir(a);
    write_default_settings(dir);
    Settings s = load_settings(dir);
    if (auto url = a.one("database-url")) {
        // Only a postgresql URL may override the database; anything else is a usage error, not a
        // SQLite path.
        if (!store::is_postgres_url(*url)) throw UsageError("--database-url must start with postgresql://");
        s.database_url = *url;
    }
    return s;
}

// Opens the deployment: settings, the database (SQLite in the data folder, or PostgreSQL) with
// migrations, and the secrets (made on first use: secrets.json beside a SQLite file, in the
// database on PostgreSQL).
struct Opened {
    Settings settings;
    Secrets secrets;
    std::unique_ptr<store::Database> db;
};

// Order matters: the database opens and migrates before ensure_deployment_secrets reads or makes
// the secrets, which on PostgreSQL live in the database.
Opened open_data(const Args& a) {
    Opened o{settings_of(a), {}, nullptr};
    // database_location() chooses the SQLite file or the PostgreSQL URL, and the database gets
    // settings.threads connections.
    o.db = std::make_unique<store::Database>(o.settings.database_location(), o.settings.threads);
    store::migrate(o.db->connection());
    o.secrets = ensure_deployment_secrets(*o.db, o.settings.data_dir);
    return o;
}

template <typename F>
void in_write_tx(store::Database& db, F f) {
    // Any result of f is discarded; the lambdas passed in this file return nothing.
    store::with_transaction(db, store::TxMode::Write, f);
}

std::string read_password_from_stdin() {
    std::string line;
    if (!std::getline(std::cin, line)) throw std::invalid_argument("No password was given on standard input.");
    // Drops a trailing carriage return left by CRLF input, so the password matches what was typed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The strength check runs on the exact line that will be hashed.
    domain::check_password_strength(line);
    return line;
}

const char* kUsage =
    "usage: quenor-cloud [COMMAND] [OPTIONS]\n"
    "\n"
    "The Quenor Global Inventory cloud service and its administration.\n"
    "\n"
    "commands:\n"
    "  serve      run the service (the default command)\n"
    "  init       create the data folder, settings and secrets\n"
    "  key        print the publishable API key (last line)\n"
    "  user       add an account, change its password, disable or enable it\n"
    "  buyer      add a buyer\n"
    "  location   add a location\n"
    "  styles     import the style registry from CSV\n"
    "  demo       seed a demo company\n"
    "  copy       copy a deployment's records into a new database (SQLite to PostgreSQL)\n"
    "  backup     write a consistent backup of the deployment while it runs\n"
    "  restore    fill a new data folder or database from a backup, or check a backup\n"
    "  schema     print the functions' declarations (OpenAPI, or the page's JSDoc types)\n"
    "\n"
    "Every command takes --data DIR (default: $QUENOR_CLOUD_DATA, else ~/.local/share/quenor-cloud),\n"
    "--database-url postgresql://... (default: $QUENOR_CLOUD_DATABASE_URL, else SQLite in the data\n"
    "folder) and --help. quenor-cloud --version prints the version.\n";

// ---- commands ---------------------------------------------------------------------------------

int cmd_serve(const std::vector<std::string>& in) {
    Args a = parse(in, {"listen"}, {});
    if (a.help) {
        std::cout << "usage: quenor-cloud serve [--data DIR] [--database-url URL] [--listen HOST:PORT]\n\n"
                     "Serves the sign-in endpoints, database functions, server functions, download links\n"
                     "and the app page. Default listen address 127.0.0.1:54321 (port 0 picks a free one).\n"
                     "Settings: DIR/settings.json, overridden by QUENOR_CLOUD_* environment variables.\n"
                     "With tls_certificate_file and tls_key_file set it serves HTTPS only; SIGHUP reads\n"
                     "them again. GET /metrics answers this machine, or the metrics_token as a bearer.\n";
        return 0;
    }
    // Positional words are refused, so a stray word after the options is not silently ignored.
    if (!a.words.empty()) throw UsageError("serve takes no words: " + a.words.front());
    // The data folder is resolved separately from settings_of, for the secrets and the log line.
    const std::string dir = data_dir(a);
    Settings settings = settings_of(a);
    if (auto l = a.one("listen")) {
        settings.listen = *l;
        // Only the presence of a colon is checked here, using the last one in the value.
        if (settings.listen.rfind(':') == std::string::npos) throw UsageError("--listen needs HOST:PORT");
    }
    // One pooled connection per HTTP worker thread, so no request waits for a connection.
    store::Database db(settings.database_location(), settings.threads);
    // applied is the number of migrations run, and it is reported in the listening log line.
    const int applied = store::migrate(db.connection());
    const Secrets secrets = ensure_deployment_secrets(db, dir);

    // The HTTP server must know its public address before it signs anything.
    http::Server* server_ptr = nullptr;
    // effective starts as a copy of the settings and is completed after bind, once the real port
    // is known, before run serves any request.
    Settings effective = settings;
    auto server = std::make_unique<http::Server>(effective, secrets, db);
    server_ptr = server.get();
    // A negative port means bind failed; the process exits with status 1 before anything is
    // served.
    const int port = server->bind();
    if (port < 0) {
        log::error("listen_failed", {{"listen", settings.listen}});
        std::cerr << "quenor-cloud: cannot listen on " << settings.listen << "\n";
        return 1;
    }
    effective.listen = settings.listen_host() + ":" + std::to_string(port);
    // Recorded before the fallback below fills public_url, so it tells a configured URL from a
    // derived one.
    effective.public_url_configured = !effective.public_url.empty();
    if (effective.public_url.empty()) effective.public_url = std::string(settings.scheme()) + "://" + effective.listen;
    while (!effective.public_url.empty() && effective.public_url.back() == '/') effective.public_url.pop_back();

    // std::signal needs a captureless handler, so the stop action lives in a static std::function
    // that the handlers can reach.
    static std::function<void()> stop_server;
    stop_server = [server_ptr] { server_ptr->stop(); };
    // The handler only starts a detached thread, which then calls stop outside the signal context.
    std::signal(SIGINT, [](int) { std::thread([] { stop_server(); }).detach(); });
    std::signal(SIGTERM, [](int) { std::thread([] { stop_server(); }).detach(); });

    log::info("listening", {{"address", effective.listen},
                            {"public_url", effective.public_url},
                            {"https", settings.tls()},
                            {"data", dir},
                            {"database", db.engine() == store::Engine::Postgres ? "postgresql" : "sqlite"},
                            {"migrations_applied", applied},
                            {"functions", server->registry().names().size()}});
    // run blocks until the server stops, and its result becomes exit status 0 or 1.
    const bool ok = server->run();
    log::info("stopped", {});
    return ok ? 0 : 1;
}

int cmd_init(const std::vector<std::string>& in) {
    Args a = parse(in, {}, {});
    if (a.help) {
        std::cout << "usage: quenor-cloud init [--data DIR] [--database-url URL]\n\nCreates the data folder with "
                     "settings.json, secrets.json (mode 0600) and the database.\nWith --database-url it migrates the "
                     "PostgreSQL database and makes the deployment's secrets there\n(once; every instance reads "
                     "them).\n";
        return 0;
    }
    // Opening through open_data is all init does; the rest only reports which engine was opened.
    Opened o = open_data(a);
    if (o.db->engine() == store::Engine::Postgres) std::cout << "database ready (PostgreSQL)\n";
    else std::cout << "data folder ready: " << o.settings.data_dir << "\n";
    return 0;
}

int cmd_key(const std::vector<std::string>& in) {
    Args a = parse(in, {}, {});
    if (a.help) {
        std::cout << "usage: quenor-cloud key [--data DIR] [--database-url URL]\n\nPrints the publishable API key "
                     "(the page build needs it) on the last line.\n";
        return 0;
    }
    // The secrets are made on first use when opening, so the key printed here is the one later
    // runs keep.
    std::cout << open_data(a).secrets.publishable_key << "\n";
    return 0;
}

int cmd_user(const std::vector<std::string>& in) {
    Args a = parse(in, {"email", "role", "buyer", "name"}, {});
    // The action is the first positional word; without one, the usage is printed with exit status
    // 2, while --help gives status 0.
    const std::string action = a.words.empty() ? "" : a.words.front();
    if (a.help || action.empty()) {
        std::cout << "usage: quenor-cloud user add --email E --role ROLE [--buyer CODE]... [--name NAME] [--data DIR] "
                     "[--database-url URL]\n"
                     "       quenor-cloud user passwd --email E [--data DIR] [--database-url URL]\n"
                     "       quenor-cloud user disable --email E [--data DIR] [--database-url URL]\n"
                     "       quenor-cloud user enable --email E [--data DIR] [--database-url URL]\n\n"
                     "The password is read from standard input (one line, at least 8 characters).\n"
                     "ROLE: buyer, group, owner, shipment_facility, inventory_manager, sales_erp, company.\n"
                     "Group staff take one --buyer per buyer they may choose; buyer accounts and company staff\n"
                     "take the buyer they work for. Accounts made here are confirmed. Changing a password or\n"
                     "disabling an account ends its sign-in sessions; the last active owner is never disabled.\n"
                     "The company console (/admin on the service) does the same from a browser.\n";
        return a.help ? 0 : 2;
    }
    if (a.words.size() > 1) throw UsageError("unexpected word " + a.words[1]);
    // Every action requires --email, and it is checked before the deployment is opened.
    const std::string email = a.need("email");
    if (action == "add") {
        const std::string role = a.need("role");
        Opened o = open_data(a);
        // The deployment is opened before the password is read, so settings and database errors
        // show up before any input is consumed.
        const std::string password = read_password_from_stdin();
        // The slow hash runs before the write transaction, so no transaction is held open while it
        // runs.
        const std::string hash = auth::hash_password(password, o.settings.password_hashing);
        in_write_tx(*o.db, [&](store::Tx& tx) {
            // The final true marks the account as confirmed, as the usage text says for accounts
            // made here.
            domain::add_account(tx, {email, role, a.many("buyer"), a.one("name").value_or(""), hash, true});
        });
        std::cout << "account added: " << email << " (" << role << ")\n";
        return 0;
    }
    if (action == "passwd") {
        Opened o = open_data(a);
        const std::string hash = auth::hash_password(read_password_from_stdin(), o.settings.password_hashing);
        in_write_tx(*o.db, [&](store::Tx& tx) { domain::set_password(tx, email, hash); });
        std::cout << "password changed: " << email << "\n";
        return 0;
    }
    if (action == "disable") {
        Opened o = open_data(a);
        in_write_tx(*o.db, [&](store::Tx& tx) { domain::disable_account(tx, email); });
        std::cout << "account disabled: " << email << "\n";
        return 0;
    }
    if (action == "enable") {
        Opened o = open_data(a);
        in_write_tx(*o.db, [&](store::Tx& tx) { domain::enable_account(tx, email); });
        std::cout << "account enabled: " << email << "\n";
        return 0;
    }
    // Reached for any action other than the four above, after --email has already been required.
    throw UsageError("unknown user action " + action + " (add, passwd, disable, enable)");
}

int cmd_buyer(const std::vector<std::string>& in) {
    Args a = parse(in, {"code", "name", "email"}, {});
    if (a.help || a.words.empty()) {
        std::cout << "usage: quenor-cloud buyer add --code CODE --name NAME [--email E] [--data DIR] [--database-url URL]\n";
        return a.help ? 0 : 2;
    }
    // Only the exact word list {"add"} passes; extra words are refused as well.
    if (a.words != std::vector<std::string>{"add"}) throw UsageError("unknown buyer action " + a.words.front());
    const std::string code = a.need("code"), name = a.need("name");
    Opened o = open_data(a);
    // --email is optional here and is passed on as an optional value.
    in_write_tx(*o.db, [&](store::Tx& tx) { domain::add_buyer(tx, code, name, a.one("email")); });
    std::cout << "buyer added: " << code << " " << name << "\n";
    return 0;
}

int cmd_location(const std::vector<std::string>& in) {
    Args a = parse(in, {"name", "type", "buyer", "origin"}, {"default"});
    if (a.help || a.words.empty()) {
        std::cout << "usage: quenor-cloud location add --name N --type T [--buyer CODE] [--origin COUNTRY] [--default] "
                     "[--data DIR] [--database-url URL]\n\n"
                     "T: warehouse, shipping_facility, retail_store, online_fulfilment, fabric_store.\n"
                     "Without --buyer the location is a company site shared by all buyers. --default makes it the\n"
                     "default location of its buyer (or of the company).\n";
        return a.help ? 0 : 2;
    }
    if (a.words != std::vector<std::string>{"add"}) throw UsageError("unknown location action " + a.words.front());
    const std::string name = a.need("name"), type = a.need("type");
    Opened o = open_data(a);
    in_write_tx(*o.db, [&](store::Tx& tx) {
        // The --default switch is read with has, since it carries no value.
        domain::add_location(tx, name, type, a.one("buyer"), a.one("origin"), a.has("default"));
    });
    std::cout << "location added: " << name << " (" << type << ")\n";
    return 0;
}

int cmd_styles(const std::vector<std::string>& in) {
    Args a = parse(in, {"buyer"}, {});
    // Exactly two words are needed, "import" and the file; anything else prints the usage.
    if (a.help || a.words.size() != 2 || a.words[0] != "import") {
        std::cout << "usage: quenor-cloud styles import FILE --buyer CODE [--data DIR] [--database-url URL]\n\n"
                     "FILE is CSV with the columns: origin, style code, name, department, year, PO number,\n"
                     "unit price, unit cost (a header row is skipped). Every row is checked first; when a row is\n"
                     "bad nothing is imported and each problem is listed with its line number. Styles already\n"
                     "registered are updated.\n";
        return a.help ? 0 : 2;
    }
    const std::string code = a.need("buyer");
    // The file is read whole, in binary mode, before the deployment is opened, so an unreadable
    // file fails without touching the database.
    std::ifstream f(a.words[1], std::ios::binary);
    if (!f) throw std::invalid_argument("Cannot read " + a.words[1] + ".");
    std::stringstream ss;
    ss << f.rdbuf();
    Opened o = open_data(a);
    domain::ImportSummary sum;
    try {
        in_write_tx(*o.db, [&](store::Tx& tx) {
            // The buyer code is resolved inside the same transaction as the import.
            sum = domain::import_styles_csv(tx, domain::buyer_id_for_code(tx, code), ss.str());
        });
    } catch (const domain::ImportError& e) {
        std::cerr << "quenor-cloud: nothing imported, " << e.what() << ":\n";
        for (const auto& p : e.problems)
            std::cerr << "  " << a.words[1] << " line " << p.line << ": " << p.reason << "\n";
        return 1;
    }
    std::cout << "styles imported: " << sum.added << " added, " << sum.updated << " updated\n";
    return 0;
}

// A deployment named on the command line: a data folder, or a postgresql:// URL.
struct Deployment {
    // For a PostgreSQL URL this is the default data folder; for a folder, it is the folder itself.
    std::string data_dir;  // settings (and, on SQLite, the database file and secrets.json)
    std::unique_ptr<store::Database> db;
};

Deployment open_deployment(const std::string& where) {
    Deployment d;
    if (store::is_postgres_url(where)) {
        d.data_dir = default_data_dir();
        // Two connections are enough for these one-off commands, unlike serve's pool of one per
        // worker thread.
        d.db = std::make_unique<store::Database>(where, 2);
    } else {
        write_default_settings(where);
        d.data_dir = where;
        // On a folder, the database file comes from that folder's settings.
        d.db = std::make_unique<store::Database>(load_settings(where).database_path(), 2);
    }
    // Both sides are migrated, so source and target share the schema before copy_records runs.
    store::migrate(d.db->connection());
    return d;
}

int cmd_copy(const std::vector<std::string>& in) {
    Args a = parse(in, {"from", "to"}, {});
    if (a.help) {
        std::cout << "usage: quenor-cloud copy --from DIR|URL --to DIR|URL\n\n"
                     "Copies every record of a deployment into a new, empty database: a data folder (SQLite) or\n"
                     "a postgresql:// URL, either way. The token-signing secret and the publishable key go along,\n"
                     "so sessions, the built page and download links keep working. Stop the service first.\n";
        return 0;
    }
    if (!a.words.empty()) throw UsageError("copy takes no words: " + a.words.front());
    Deployment from = open_deployment(a.need("from"));
    Deployment to = open_deployment(a.need("to"));
    // Secrets are taken from the source, and made there if missing. They are written to the target
    // after the records: into the database on PostgreSQL, or into the target data folder
    // otherwise.
    const Secrets secrets = ensure_deployment_secrets(*from.db, from.data_dir);
    const store::CopySummary sum = store::copy_records(*from.db, *to.db);
    if (to.db->engine() == store::Engine::Postgres)
        in_write_tx(*to.db, [&](store::Tx& tx) { write_shared_secrets(tx, secrets); });
    else
        write_secrets(to.data_dir, secrets);
    std::cout << "copied " << sum.rows << " records in " << sum.tables << " tables\n";
    return 0;
}

// "1,234,567": figures a person reads at a glance.
std::string grouped(std::int64_t n) {
    // Example: "1234567" has 7 digits, so commas go before indices 1 and 4, where 6 and 3 digits
    // remain, giving "1,234,567".
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void print_record(const store::BackupRecord& r) {
    std::cout << "taken at " << r.taken_at << " from " << (r.source == "postgresql" ? "PostgreSQL" : "SQLite")
              << " by quenor-cloud " << r.made_by << " (schema version " << r.schema_version
              << "): " << grouped(r.records()) << " records\n";
    // Tables with no rows are left out of the listing.
    for (const auto& t : r.tables)
        if (t.rows > 0) std::cout << "  " << t.table << " " << grouped(t.rows) << "\n";
}

int cmd_backup(const std::vector<std::string>& in) {
    Args a = parse(in, {"to"}, {});
    if (a.help) {
        std::cout << "usage: quenor-cloud backup --to FILE [--data DIR] [--database-url URL]\n\n"
                     "Writes a consistent copy of every record and the deployment's secrets to FILE, a new file,\n"
                     "while the service runs and takes writes (one snapshot: a write either is in the backup\n"
                     "whole or not at all). FILE is a SQLite file, whichever engine the deployment runs on, and\n"
                     "records when it was taken and the rows of each table; restore checks it against that.\n"
                     "It holds password hashes and the signing secret: it is readable by its owner only; keep it so.\n";
        return 0;
    }
    if (!a.words.empty()) throw UsageError("backup takes no words: " + a.words.front());
    const std::string file = a.need("to");
    Opened o = open_data(a);
    // Progress goes to standard error, so standard output holds only the result.
    std::cerr << "writing " << file << " and checking it...\n";
    const store::WrittenBackup w = store::write_backup(*o.db, o.secrets, file, QUENOR_VERSION);
    // 96 bytes hold the fixed text with its two one-decimal figures; snprintf truncates rather
    // than overflowing the buffer.
    char took[96];
    std::snprintf(took, sizeof took, " (%.1f s; the records were read in one snapshot of %.1f s)", w.seconds,
                  w.snapshot_seconds);
    std::cout << "backup written: " << file << took << "\n";
    print_record(w.record);
    return 0;
}

int cmd_restore(const std::vector<std::string>& in) {
    Args a = parse(in, {"from"}, {"check"});
    if (a.help) {
        std::cout << "usage: quenor-cloud restore --from FILE [--data DIR] [--database-url URL]\n"
                     "       quenor-cloud restore --from FILE --check\n\n"
                     "Fills a new deployment from a backup: the data folder's SQLite database, or with\n"
                     "--database-url a PostgreSQL database (either way, whichever engine the backup came from).\n"
                     "The target must hold no records yet (a new folder, or one just made by init). The\n"
                     "backup is checked first: SQLite's integrity and foreign-key checks, and the rows of every\n"
                     "table against what the backup records; nothing reaches the target unless it passes. The\n"
                     "secrets come along, so the built page's key, sessions and download links keep working.\n"
                     "Stop the service on the target first. --check only checks the backup and says what it holds.\n"
                     "A working copy of the backup is made beside the data folder (PostgreSQL or --check: in\n"
                     "$TMPDIR, else /tmp).\n";
        return 0;
    }
    if (!a.words.empty()) throw UsageError("restore takes no words: " + a.words.front());
    const std::string file = a.need("from");
    // The system temporary folder holds the working copy for --check and for PostgreSQL targets.
    const std::string temp = std::filesystem::temp_directory_path().string();
    const auto checking = [&] {
        std::cerr << "checking " << file << " (integrity, foreign keys, the rows of every table)...\n";
    };
    if (a.has("check")) {
        // --check refuses target flags, since it writes nothing.
        if (a.has("data") || a.has("database-url"))
            throw UsageError("--check reads the backup only; it takes no target");
        checking();
        // The success line prints only after BackupCopy is constructed, so a failure there throws
        // first and ends with status 1.
        store::BackupCopy copy(file, temp);
        std::cout << file << " passes its checks: ";
        print_record(copy.record());
        return 0;
    }
    Settings settings = settings_of(a);
    // A database URL, from the flag or from the settings, selects the PostgreSQL path.
    if (!settings.database_url.empty()) {
        store::Database to(settings.database_url, 2);
        // The target is migrated before the backup is checked and copied into it.
        store::migrate(to.connection());
        checking();
        store::BackupCopy copy(file, temp);
        std::cerr << "restoring into the PostgreSQL database...\n";
        copy.copy_into(to);
        std::cout << "restored into the PostgreSQL database: ";
        print_record(copy.record());
        return 0;
    }
    checking();
    // For SQLite, the working copy sits in the data folder itself. place_as puts it at the
    // database path and calls back with the backup's secrets to write them into that folder.
    store::BackupCopy copy(file, settings.data_dir);
    copy.place_as(settings.database_path(), [&](const Secrets& s) { write_secrets(settings.data_dir, s); });
    std::cout << "restored into " << settings.data_dir << ": ";
    print_record(copy.record());
    return 0;
}

int cmd_demo(const std::vector<std::string>& in) {
    Args a = parse(in, {}, {});
    if (a.help) {
        std::cout << "usage: quenor-cloud demo [--data DIR] [--database-url URL]\n\n"
                     "Seeds a demo company: two buyers, their locations, one account per role, a few hundred\n"
                     "styles, a fabric store, and a month of one buyer's shipments, stock, sales and returns\n"
                     "(dated back from now). Every demo account gets the password in QUENOR_DEMO_PASSWORD, or a\n"
                     "generated one that is printed once, here.\n";
        return 0;
    }
    Opened o = open_data(a);
    std::string password;
    bool generated = false;
    // A set, non-empty QUENOR_DEMO_PASSWORD wins; otherwise 12 random bytes give a 16-character
    // base64url password, which is printed once.
    if (const char* p = std::getenv("QUENOR_DEMO_PASSWORD"); p && *p) password = p;
    else password = crypto::base64url(crypto::random_bytes(12)), generated = true;
    // The strength check applies to the environment's value too, so a weak one stops the seeding
    // before any write.
    domain::check_password_strength(password);
    const std::string hash = auth::hash_password(password, o.settings.password_hashing);
    std::vector<domain::DemoAccount> accounts;
    // One hash serves every demo account, and it is made before the transaction opens.
    in_write_tx(*o.db, [&](store::Tx& tx) { accounts = domain::seed_demo(tx, hash); });
    std::cout << "demo company seeded. Sign-ins:\n";
    for (const auto& acc : accounts) std::cout << "  " << acc.email << "  " << acc.what << "\n";
    if (generated) std::cout << "password for every demo account (shown only now): " << password << "\n";
    else std::cout << "password for every demo account: the value of QUENOR_DEMO_PASSWORD\n";
    return 0;
}

// The declarations of every function, printed: needs no data folder.
int cmd_schema(const std::vector<std::string>& in) {
    // Needs no deployment: both registries are built in memory by their registration functions.
    Args a = parse(in, {}, {"jsdoc", "openapi"});
    if (a.help) {
        std::cout << "usage: quenor-cloud schema [--openapi | --jsdoc]\n\n"
                     "Prints the OpenAPI document GET /rest/v1/ serves (the default), or with --jsdoc the\n"
                     "page's JSDoc types of every function's answer.\n";
        return 0;
    }
    if (!a.words.empty()) throw UsageError("schema takes no words: " + a.words.front());
    // The two switches exclude each other; with neither, the OpenAPI document is printed.
    if (a.has("jsdoc") && a.has("openapi")) throw UsageError("give --openapi or --jsdoc, not both");
    rpc::Registry functions;
    rpc::register_all(functions);
    if (a.has("jsdoc")) {
        rpc::ServerRegistry server_functions;
        rpc::register_server_functions(server_functions);
        std::cout << rpc::jsdoc_typedefs(functions, server_functions);
    } else {
        std::cout << rpc::openapi_document(functions).dump(2) << "\n";
    }
    return 0;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    // Runs before dispatch, so every command starts with the crypto layer initialised.
    crypto::init();
    static const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
        {"serve", cmd_serve}, {"init", cmd_init},         {"key", cmd_key},        {"user", cmd_user},
        {"buyer", cmd_buyer}, {"location", cmd_location}, {"styles", cmd_styles},  {"demo", cmd_demo},
        {"copy", cmd_copy},   {"backup", cmd_backup},     {"restore", cmd_restore}, {"schema", cmd_schema}};
    std::string name = "serve";
    std::vector<std::string> rest = args;
    // A first argument not starting with "-" names the command, so "quenor-cloud --data x" runs
    // serve with all of its arguments.
    if (!args.empty() && args[0].rfind("-", 0) != 0) {
        name = args[0];
        rest.erase(rest.begin());
    } else if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    } else if (!args.empty() && args[0] == "--version") {
        std::cout << "quenor-cloud " << QUENOR_VERSION << "\n";
        return 0;
    }
    auto it = commands.find(name);
    // An unknown name prints the general usage and exits with status 2.
    if (it == commands.end()) {
        std::cerr << "quenor-cloud: unknown command " << name << "\n\n" << kUsage;
        return 2;
    }
    // Only serve logs; other commands limit their output to the lines they print.
    if (name != "serve") log::set_enabled(false);
    try {
        return it->second(rest);
    } catch (const UsageError& e) {
        std::cerr << "quenor-cloud " << name << ": " << e.what() << " (see quenor-cloud " << name << " --help)\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "quenor-cloud " << name << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace quenor::cli
