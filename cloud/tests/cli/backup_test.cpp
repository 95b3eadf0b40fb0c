// Backups that restore: `backup` taken while 20 receiving devices scan, restored into an empty
// data folder (and, on PostgreSQL, into a new database, and a SQLite deployment's backup into
// PostgreSQL too). Every scan answered before the backup began is in each restored copy, the
// copy is one consistent moment (each item's stock is the sum of its movements, each shipment
// line counts its scans), it passes SQLite's integrity and foreign-key checks, and a service
// started on it signs in the same accounts with the same key and takes further scans. A backup
// that is not whole or not ours is refused with the reason, before anything reaches the target.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

#include "core/crypto.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/origins.hpp"
#include "store/copy.hpp"
#include "store/migrate.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

namespace fs = std::filesystem;
using domain::Role;

constexpr int kClients = 20;
const std::string kReference = "SL-2026-7001";

struct Outcome {
    int status;
    std::string out;
};

Outcome run(const std::string& args) {
    const std::string cmd = std::string(QUENOR_CLOUD_BINARY) + " " + args + " 2>&1 </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    const int status = pclose(p);
    return {WEXITSTATUS(status), out};
}

// A path as one shell word (test paths hold no quote).
std::string shell_word(const std::string& s) { return "'" + s + "'"; }

// The CLI's options naming a TestCloud's deployment.
std::string deployment_of(const TestCloud& cloud) {
    std::string args = " --data " + shell_word(cloud.data_dir());
    if (store::is_postgres_url(cloud.database_location()))
        args += " --database-url " + shell_word(cloud.database_location());
    return args;
}

std::string temp_folder(const std::string& what) {
    const fs::path dir = fs::temp_directory_path() / ("quenor-" + what + "-" + crypto::uuid_v4());
    fs::create_directories(dir);
    return dir.string();
}

// 20 SKUs of buyer A (one per device, so the devices' scans meet no other on the same item) and
// a dispatched shipment expecting many of each.
std::vector<std::string> seed_shipment(TestCloud& cloud, const std::string& client_id) {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    const auto& origin = domain::require_origin("Sri Lanka");
    std::vector<std::string> barcodes;
    for (const char* code : {"K26001", "K26002"}) {
        domain::StyleInput input;
        input.origin_country = "Sri Lanka";
        input.style_code = code;
        input.year = 2026;
        domain::upsert_style(tx, client_id, input, "import");
        domain::save_colour(tx, domain::Actor{client_id, ""}, origin, code, "Black", 1);
        auto made = domain::ensure_style_skus(tx, client_id, "Sri Lanka", code, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        barcodes.insert(barcodes.end(), made.begin(), made.end());
    }
    const std::string id = "5e000000-0000-4000-8000-000000007001", at = "2026-09-18T10:00:00.000Z";
    tx.exec(
        "INSERT INTO shipments(id, client_id, origin_country, status, reference, created_at, confirmed_at,"
        " dispatched_at) VALUES (?1, ?2, 'Sri Lanka', 'dispatched', ?3, ?4, ?4, ?4)",
        {id, client_id, kReference, at});
    tx.exec(
        "INSERT INTO shipment_lines(shipment_id, barcode, expected, received, colour, colour_slot_id, created_at,"
        " updated_at) SELECT ?1, barcode, 100000, 0, colour, colour_slot_id, ?2, ?2 FROM skus WHERE client_id = ?3",
        {id, at, client_id});
    tx.commit();
    return barcodes;
}

json receive_args(const std::string& session, int device, const std::string& event_id, const std::string& barcode) {
    return {{"p_session_id", session},
            {"p_device_id", "backup-device-" + std::to_string(device)},
            {"p_events", json::array({{{"event_id", event_id},
                                       {"barcode", barcode},
                                       {"delta", 1},
                                       {"physical_scans", 1},
                                       {"operation", "receive_shipment"},
                                       {"reference", kReference},
                                       {"location_id", nullptr}}})}};
}

// The devices' scans as the test sees them: every event id the service answered, in order.
struct Scans {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> answered;
    std::vector<std::string> failures;
    bool stop = false;

    std::size_t count() {
        std::lock_guard lock(mu);
        return answered.size();
    }
    void wait_for(std::size_t n) {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return answered.size() >= n || !failures.empty(); });
    }
};

// One receiving device: scans its own garment again and again, each event until it is answered.
void run_device(Scans& scans, int port, const std::string& key, const std::string& token, const std::string& session,
                const std::string& barcode, int device) {
    for (int i = 0;; ++i) {
        {
            std::lock_guard lock(scans.mu);
            if (scans.stop) return;
        }
        char event_id[40];
        std::snprintf(event_id, sizeof event_id, "b%07d-0000-4000-8000-%012d", device, i);
        for (;;) {
            Reply r =
                rpc_at(port, key, token, "quenor_scanner_scan_batch", receive_args(session, device, event_id, barcode));
            if (r.status == 200) break;
            // On PostgreSQL a scan that kept meeting concurrent ones is refused saying nothing
            // was changed: it is sent again, as a device does.
            if (r.status == 400 && r.body.is_object() && r.body.value("code", "") == "QN902") continue;
            std::lock_guard lock(scans.mu);
            scans.failures.push_back(std::string(event_id) + ": " + std::to_string(r.status) + " " + r.text);
            scans.changed.notify_all();
            return;
        }
        std::lock_guard lock(scans.mu);
        scans.answered.push_back(event_id);
        scans.changed.notify_all();
    }
}

// What a restored deployment must show: every scan answered before the backup began, one
// consistent moment, SQLite's checks passed, and exactly one base for the movement numbers.
void expect_restored(store::Database& db, const std::set<std::string>& before, std::size_t answered_in_all,
                     const std::string& what) {
    SCOPED_TRACE(what);
    store::Tx tx(db.connection(), store::TxMode::Read);
    std::set<std::string> events;
    for (const auto& r : tx.query("SELECT event_id FROM stock_movements WHERE operation = 'receive_shipment'"))
        events.insert(r.text("event_id"));
    std::size_t missing = 0;
    for (const auto& e : before) missing += events.count(e) == 0;
    EXPECT_EQ(missing, 0u) << "scans answered before the backup began are missing";
    EXPECT_GE(events.size(), before.size());
    EXPECT_LE(events.size(), answered_in_all);

    auto ledger = tx.query_one(
        "SELECT count(*) AS off FROM stock_items i WHERE i.current_qty <>"
        " (SELECT coalesce(sum(m.quantity_change), 0) FROM stock_movements m WHERE m.stock_item_id = i.id)");
    EXPECT_EQ(ledger->integer("off"), 0) << "each item's stock is the sum of its movements";
    auto lines = tx.query_one(
        "SELECT count(*) AS off FROM shipment_lines l JOIN shipments s ON s.id = l.shipment_id WHERE s.reference = ?1"
        " AND l.received <> (SELECT count(*) FROM stock_movements m WHERE m.shipment_id = s.id AND m.barcode = "
        "l.barcode)",
        {kReference});
    EXPECT_EQ(lines->integer("off"), 0) << "each shipment line counts exactly its scans";
    EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM stock_movement_serial_base")->integer("n"), 1);
    if (db.engine() == store::Engine::Sqlite) {
        EXPECT_EQ(tx.query_one("PRAGMA integrity_check")->text("integrity_check"), "ok");
        EXPECT_EQ(tx.query("PRAGMA foreign_key_check").size(), 0u);
    }
    // The backup's own record stays behind; on SQLite the secrets live in secrets.json.
    const char* own_tables =
        db.engine() == store::Engine::Sqlite
            ? "SELECT count(*) AS n FROM sqlite_master WHERE name IN ('backup_about', 'backup_table_rows')"
            : "SELECT count(*) AS n FROM information_schema.tables WHERE table_schema = current_schema()"
              " AND table_name IN ('backup_about', 'backup_table_rows')";
    EXPECT_EQ(tx.query_one(own_tables)->integer("n"), 0);
    if (db.engine() == store::Engine::Sqlite) {
        EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM service_secrets")->integer("n"), 0);
    }
}

// A service started on the restored deployment: the same key, every account signs in with its
// password, a token of the old service still answers, and a further scan is numbered on.
void expect_service_works(TestCloud& restored, const TestCloud& original, const World& w, const std::string& session,
                          const std::string& barcode) {
    EXPECT_EQ(restored.api_key(), original.api_key()) << "the built page's key";
    for (const auto& [role, email] : w.email) {
        if (role == Role::Fabric) continue;  // the inventory manager's e-mail again
        Reply r = restored.password_grant(email, kTestPassword);
        EXPECT_EQ(r.status, 200) << email << ": " << r.text;
    }
    Reply scan = restored.rpc(w.token(Role::InventoryManager), "quenor_scanner_scan_batch",
                              receive_args(session, 0, "c0000000-0000-4000-8000-000000000001", barcode));
    ASSERT_EQ(scan.status, 200) << scan.text;
}

TEST(Backup, TakenWhileTwentyDevicesScanRestoresEveryAnsweredScanIntoAFolderAndIntoPostgres) {
    TestCloud cloud;
    World w = make_world(cloud);
    const auto barcodes = seed_shipment(cloud, w.buyer_a);
    ASSERT_EQ(barcodes.size(), static_cast<std::size_t>(kClients));
    const std::string token = w.token(Role::InventoryManager);
    std::vector<std::string> sessions;
    for (int d = 0; d < kClients; ++d) {
        Reply s =
            cloud.rpc(token, "quenor_scanner_start_session", {{"p_device_id", "backup-device-" + std::to_string(d)}});
        ASSERT_EQ(200, s.status) << s.text;
        sessions.push_back(s.body.value("session_id", ""));
    }

    Scans scans;
    std::vector<std::thread> devices;
    for (int d = 0; d < kClients; ++d)
        devices.emplace_back(run_device, std::ref(scans), cloud.port(), cloud.api_key(), token, sessions[d],
                             barcodes[d], d);

    const std::string work = temp_folder("backup-test");
    const std::string file = work + "/nightly.backup";
    scans.wait_for(300);
    std::set<std::string> before;
    {
        std::lock_guard lock(scans.mu);
        before.insert(scans.answered.begin(), scans.answered.end());
    }
    const Outcome b = run("backup --to " + shell_word(file) + deployment_of(cloud));
    const std::size_t after_backup = scans.count();
    scans.wait_for(after_backup + 100);  // the devices kept scanning after it too
    {
        std::lock_guard lock(scans.mu);
        scans.stop = true;
    }
    for (auto& t : devices) t.join();
    ASSERT_EQ(scans.failures, std::vector<std::string>{});
    ASSERT_EQ(b.status, 0) << b.out;
    std::printf("backup taken after %zu answered scans; %zu more were answered while it ran\n", before.size(),
                after_backup - before.size());
    EXPECT_NE(b.out.find("backup written: " + file), std::string::npos) << b.out;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "it holds password hashes and the signing secret";
    EXPECT_FALSE(fs::exists(file + ".partial"));
    const Outcome check = run("restore --from " + shell_word(file) + " --check");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("passes its checks"), std::string::npos) << check.out;
    const std::size_t answered = scans.count();

    // Into an empty data folder (SQLite), whichever engine the backup came from.
    const std::string folder = work + "/restored";
    const Outcome r = run("restore --from " + shell_word(file) + " --data " + shell_word(folder));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("restored into " + folder), std::string::npos) << r.out;
    {
        store::Database db(folder + "/quenor-cloud.db");
        expect_restored(db, before, answered, "restored into a data folder");
    }
    {
        auto restored = TestCloud::on_deployment(folder);
        expect_service_works(*restored, cloud, w, sessions[0], barcodes[0]);
    }

    if (testing_postgres()) {
        // Into a new PostgreSQL database.
        ScratchDatabase target;
        const std::string target_dir = temp_folder("backup-target");
        const Outcome p = run("restore --from " + shell_word(file) + " --data " + shell_word(target_dir) +
                              " --database-url " + shell_word(target.location()));
        ASSERT_EQ(p.status, 0) << p.out;
        {
            store::Database db(target.location());
            expect_restored(db, before, answered, "restored into PostgreSQL");
        }
        {
            auto restored = TestCloud::on_deployment(target_dir, target.location());
            expect_service_works(*restored, cloud, w, sessions[1], barcodes[1]);
        }
        // And a SQLite deployment's backup (the folder restored above) into PostgreSQL.
        const std::string from_sqlite = work + "/from-sqlite.backup";
        ASSERT_EQ(run("backup --to " + shell_word(from_sqlite) + " --data " + shell_word(folder)).status, 0);
        ScratchDatabase second;
        const Outcome q = run("restore --from " + shell_word(from_sqlite) + " --data " + shell_word(target_dir) +
                              " --database-url " + shell_word(second.location()));
        ASSERT_EQ(q.status, 0) << q.out;
        store::Database db(second.location());
        expect_restored(db, before, answered + 1, "a SQLite backup restored into PostgreSQL");
        fs::remove_all(target_dir);
    }
    fs::remove_all(work);
}

// ---- refusals ------------------------------------------------------------------------------------

class BackupRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        work = temp_folder("backup-refusals");
        file = work + "/good.backup";
        const Outcome b = run("backup --to " + shell_word(file) + deployment_of(cloud));
        ASSERT_EQ(b.status, 0) << b.out;
        if (testing_postgres()) target = std::make_unique<ScratchDatabase>();
        target_dir = work + "/target";
    }
    void TearDown() override { fs::remove_all(work); }

    // The empty target of this run: a data folder, or a new PostgreSQL database.
    std::string target_args() const {
        return " --data " + shell_word(target_dir) +
               (target ? " --database-url " + shell_word(target->location()) : "");
    }
    bool target_holds_records() {
        const std::string location = target ? target->location() : target_dir + "/quenor-cloud.db";
        if (!target && !fs::exists(location)) return false;
        store::Database db(location);
        store::migrate(db.connection());
        store::Tx tx(db.connection(), store::TxMode::Read);
        return store::holds_records(tx);
    }

    // A copy of the good backup changed by `sql` (run with foreign keys off, as a hand would).
    std::string tampered(const std::string& name, const std::string& sql) {
        const std::string path = work + "/" + name;
        fs::copy_file(file, path);
        store::Database db(path);
        auto c = db.connection();
        c->exec_script("PRAGMA foreign_keys=OFF; " + sql);
        return path;
    }

    TestCloud cloud;
    World w;
    std::string work, file, target_dir;
    std::unique_ptr<ScratchDatabase> target;
};

TEST_F(BackupRefusals, ABackupNotWholeOrNotOursIsRefusedWithItsReasonAndTheTargetStaysEmpty) {
    const std::string text_file = work + "/notes.txt";
    std::ofstream(text_file) << "not a database\n";
    const std::string plain_db = work + "/plain.db";
    {
        store::Database db(plain_db);
        store::migrate(db.connection());
    }
    const std::string truncated = work + "/truncated.backup";
    {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const struct {
        std::string what, file;
        std::vector<std::string> says;  // the refusal says one of these
    } cases[] = {
        {"a text file", text_file, {"cannot be read as a quenor-cloud backup"}},
        {"a database that is no backup", plain_db, {"is not a quenor-cloud backup (it holds no backup record)"}},
        // Where the cut falls decides which check meets it first.
        {"a file cut in half", truncated, {"cannot be read as a quenor-cloud backup", "is damaged"}},
        {"a row taken out",
         tampered("row.backup", "DELETE FROM user_buyers WHERE rowid = (SELECT min(rowid) FROM user_buyers)"),
         {"is damaged: table user_buyers holds"}},
        {"a row others refer to taken out",
         tampered("referred.backup",
                  "DELETE FROM buyers WHERE id = (SELECT min(client_id) FROM user_buyers);"
                  " UPDATE backup_table_rows SET row_count = row_count - 1 WHERE table_name = 'buyers'"),
         {"foreign-key check"}},
        {"a record of a table it does not hold",
         tampered("unknown.backup", "INSERT INTO backup_table_rows VALUES ('sqlite_master', 1)"),
         {"names an unknown table sqlite_master"}},
        {"made by a newer version",
         tampered("newer.backup", "UPDATE backup_about SET value = '9999' WHERE name = 'schema_version'"),
         {"was made by a newer quenor-cloud"}},
        {"no secrets", tampered("secretless.backup", "DELETE FROM service_secrets"), {"holds no secrets"}},
    };
    const auto says_one = [](const std::string& out, const std::vector<std::string>& texts) {
        return std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return out.find(t) != std::string::npos; });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome check = run("restore --from " + shell_word(c.file) + " --check");
        EXPECT_EQ(check.status, 1) << check.out;
        EXPECT_TRUE(says_one(check.out, c.says)) << check.out;
        const Outcome r = run("restore --from " + shell_word(c.file) + target_args());
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(says_one(r.out, c.says)) << r.out;
        EXPECT_FALSE(target_holds_records());
    }
    // Nothing of the refused restores is left behind in the folder.
    for (const auto& entry : fs::directory_iterator(target_dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".quenor-restore-", 0), std::string::npos) << entry.path();
}

TEST_F(BackupRefusals, ABackupNeverReplacesAFileAndARestoreNeverFillsADeploymentThatHoldsRecords) {
    const Outcome again = run("backup --to " + shell_word(file) + deployment_of(cloud));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("already exists"), std::string::npos) << again.out;

    std::ofstream(work + "/busy.backup.partial") << "";
    const Outcome busy = run("backup --to " + shell_word(work + "/busy.backup") + deployment_of(cloud));
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.out.find("another backup is being written there"), std::string::npos) << busy.out;

    // Into the deployment it came from, which holds records: refused, its key unchanged.
    const Outcome into_itself = run("restore --from " + shell_word(file) + deployment_of(cloud));
    EXPECT_EQ(into_itself.status, 1);
    EXPECT_NE(into_itself.out.find("already holds records"), std::string::npos) << into_itself.out;
    EXPECT_EQ(run("key" + deployment_of(cloud)).out, cloud.api_key() + "\n");

    // A second restore into the target filled by the first is refused.
    ASSERT_EQ(run("restore --from " + shell_word(file) + target_args()).status, 0);
    const Outcome second = run("restore --from " + shell_word(file) + target_args());
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.out.find("already holds records"), std::string::npos) << second.out;
}

// The tables a backup counts are every table of the schema but the few that hold no records,
// and a new database holds no records: what the migrations put there is not mistaken for any.
TEST(BackupTables, EveryTableOfTheSchemaIsCountedAndANewDatabaseHoldsNoRecords) {
    ScratchDatabase scratch;
    store::Database db(scratch.location());
    store::migrate(db.connection());
    store::Tx tx(db.connection(), store::TxMode::Read);
    const char* sql =
        db.engine() == store::Engine::Sqlite
            ? "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"
            : "SELECT table_name AS name FROM information_schema.tables WHERE table_schema = current_schema()"
              " AND table_type = 'BASE TABLE' ORDER BY table_name";
    std::set<std::string> schema;
    for (const auto& r : tx.query(sql)) schema.insert(r.text("name"));
    std::set<std::string> counted(store::record_tables().begin(), store::record_tables().end());
    for (const char* not_records : {"schema_migrations", "rate_limit_buckets", "service_secrets"}) {
        EXPECT_EQ(schema.erase(not_records), 1u) << not_records;
        EXPECT_EQ(counted.count(not_records), 0u) << not_records;
    }
    EXPECT_EQ(counted, schema);
    EXPECT_FALSE(store::holds_records(tx));
}

}  // namespace
}  // namespace quenor::testing
