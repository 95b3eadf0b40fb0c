// The command line: help on every command, account creation with the password on standard
// input, the key, and a style import that refuses a bad file as a whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/inventory/dashboards.hpp"
#include "domain/inventory/receiving.hpp"
#include "domain/inventory/stock_ledger.hpp"
#include "domain/inventory/stock_views.hpp"
#include "domain/shipments/shipments.hpp"
#include "store/db.hpp"
#include "support/test_cloud.hpp"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
};

// Runs the binary through the shell and returns its exit code and output.
// QUENOR_CLOUD_PASSWORD_HASHING=min is set in the environment of every run. Stderr is merged into
// stdout, so error messages can be searched in out. With no input, stdin is /dev/null, so nothing
// can wait on the terminal. Otherwise the input goes through a quoted here-document: the shell
// expands no $ or backquote in it, and it ends at a line holding only EOF.
Outcome run(const std::string& args, const std::string& input = "") {
    const std::string cmd = std::string("QUENOR_CLOUD_PASSWORD_HASHING=min ") + QUENOR_CLOUD_BINARY + " " + args + " 2>&1" +
                            (input.empty() ? " </dev/null" : " <<'EOF'\n" + input + "\nEOF\n");
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    // Reads in 4096-byte chunks until fread returns 0 at end of output. n is declared in the
    // loop's init so it lives only inside the loop.
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    // pclose gives the wait status of the shell; WEXITSTATUS takes its exit code, so usage errors
    // come back as 2 and refused commands as 1.
    const int status = pclose(p);
    return {WEXITSTATUS(status), out};
}

// Each test gets a fresh data directory under the system temp directory, named by a random UUID,
// so no two runs share files. When testing_postgres() is true, each test also gets a
// ScratchDatabase, and every command is pointed at it.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before uuid_v4 on the next line, which relies on the crypto library being set up.
        quenor::crypto::init();
        dir_ = fs::temp_directory_path() / ("quenor-cli-" + quenor::crypto::uuid_v4());
        if (quenor::testing::testing_postgres()) scratch_ = std::make_unique<quenor::testing::ScratchDatabase>();
    }
    void TearDown() override {
        // Deletes the whole data directory with everything the commands wrote. Destroying the
        // ScratchDatabase object ends the PostgreSQL case.
        fs::remove_all(dir_);
        scratch_.reset();
    }
    // Every command, on the engine the tests run on.
    std::string data() const {
        // On SQLite only --data is passed. On PostgreSQL the URL follows, single-quoted so the
        // shell hands it over unchanged.
        return " --data " + dir_ + (scratch_ ? " --database-url '" + scratch_->location() + "'" : "");
    }
    // What the tests open directly to check results: the scratch location, or the quenor-cloud.db
    // file the binary keeps in the data directory.
    std::string database() const { return scratch_ ? scratch_->location() : dir_ + "/quenor-cloud.db"; }
    std::string dir_;
    std::unique_ptr<quenor::testing::ScratchDatabase> scratch_;
};

TEST_F(Cli, EveryCommandHasHelp) {
    for (const char* cmd : {"--help", "serve --help", "init --help", "key --help", "user --help", "user add --help",
                            "buyer --help", "location --help", "styles --help", "demo --help", "copy --help"}) {
        const Outcome r = run(cmd);
        EXPECT_EQ(r.status, 0) << cmd << "\n" << r.out;
        EXPECT_NE(r.out.find("usage: quenor-cloud"), std::string::npos) << cmd;
    }
    // An unknown command and an unknown option (--colour) both exit with 2, which tells usage
    // errors apart from refused requests, which exit with 1.
    EXPECT_EQ(run("frobnicate").status, 2);
    EXPECT_EQ(run("buyer add --code X --name Y --colour red" + data()).status, 2);
}

TEST_F(Cli, InitCreatesPrivateSecretsAndKeyPrintsTheKeyLast) {
    ASSERT_EQ(run("init" + data()).status, 0);
    struct stat st{};
    if (scratch_) {
        EXPECT_NE(stat((dir_ + "/secrets.json").c_str(), &st), 0) << "a PostgreSQL deployment keeps them in the database";
    } else {
        ASSERT_EQ(stat((dir_ + "/secrets.json").c_str(), &st), 0);
        // Only the permission bits are compared: the file must be readable and writable by its
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600);
    }
    const Outcome k = run("key" + data());
    EXPECT_EQ(k.status, 0);
    // k.out ends in a newline. Dropping that last character and keeping what follows the last
    // remaining newline gives the final printed line. For example, "text\nABC\n" becomes
    // "text\nABC", then "ABC".
    std::string last = k.out.substr(0, k.out.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_EQ(last.size(), 46u);
    // A second run printing exactly the same text shows that key reads the stored key rather than
    // making a new one.
    EXPECT_EQ(run("key" + data()).out, k.out) << "the key is generated once";
}

TEST_F(Cli, AccountsBuyersLocationsAndPasswords) {
    EXPECT_EQ(run("buyer add --code NLA --name 'Northline Apparel'" + data()).status, 0);
    EXPECT_EQ(run("location add --name 'Toronto' --type warehouse --buyer NLA --default" + data()).status, 0);
    const Outcome bad_type = run("location add --name X --type moon" + data());
    EXPECT_EQ(bad_type.status, 1);
    EXPECT_NE(bad_type.out.find("The location type moon is not known."), std::string::npos) << bad_type.out;
    EXPECT_EQ(run("user add --email Ann@X.example --role buyer --buyer NLA" + data(), "long-enough-password").status, 0);
    // "short" has 5 characters, under the 8 the command requires, so it exits with 1 and no owner
    // is made.
    const Outcome short_pw = run("user add --email b@x.example --role owner" + data(), "short");
    EXPECT_EQ(short_pw.status, 1);
    EXPECT_NE(short_pw.out.find("at least 8 characters"), std::string::npos);
    EXPECT_EQ(run("user add --email c@x.example --role sales_erp" + data(), "long-enough-password").status, 1)
        << "company staff need their buyer";
    // Succeeds only because the lowercase address matches the account added above.
    EXPECT_EQ(run("user passwd --email ann@x.example" + data(), "another-long-password").status, 0);
    EXPECT_EQ(run("user disable --email ann@x.example" + data()).status, 0);
    EXPECT_EQ(run("user disable --email nobody@x.example" + data()).status, 1);
    // The last active owner stays, whoever asks; an owner beside it may go and come back.
    EXPECT_EQ(run("user add --email boss@x.example --role owner" + data(), "long-enough-password").status, 0);
    // boss is the only active owner at this point, since the owner with the short password was
    // refused. Disabling it is therefore refused.
    const Outcome last = run("user disable --email boss@x.example" + data());
    EXPECT_EQ(last.status, 1);
    EXPECT_NE(last.out.find("boss@x.example is the last active owner."), std::string::npos) << last.out;
    EXPECT_EQ(run("user add --email deputy@x.example --role owner" + data(), "long-enough-password").status, 0);
    EXPECT_EQ(run("user disable --email boss@x.example" + data()).status, 0);
    EXPECT_EQ(run("user enable --email boss@x.example" + data()).status, 0);

    quenor::store::Database db(database());
    quenor::store::Tx tx(db.connection(), quenor::store::TxMode::Read);
    auto u = tx.query_one(
        "SELECT email, access_type, email_confirmed_at IS NOT NULL AS confirmed, disabled_at IS NOT NULL AS disabled,"
        " password_hash FROM users"
        " WHERE email = 'ann@x.example'");
    // boss was disabled and enabled again, and deputy stays active, so two active owners remain.
    EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM users WHERE disabled_at IS NULL AND company_role = 'owner'")
                  ->integer("n"),
              2);
    // The nine audited actions are one buyer, one location, three accounts (ann, boss, deputy),
    // one password set, two disables (ann, boss) and one enable. The five refused commands add no
    // rows.
    EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM admin_changes WHERE user_id IS NULL AND action IN"
                           " ('buyer_added', 'location_added', 'account_added', 'password_set', 'account_disabled',"
                           " 'account_enabled')")
                  ->integer("n"),
              9)
        << "the command line's changes are audited as its own";
    EXPECT_EQ(u->text("email"), "ann@x.example");
    EXPECT_EQ(u->text("access_type"), "buyer");
    EXPECT_EQ(u->integer("confirmed"), 1);
    EXPECT_EQ(u->integer("disabled"), 1);
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(u->text("password_hash").rfind("$argon2id$", 0), 0u) << "passwords are stored as argon2id hashes";
}

TEST_F(Cli, StyleImportRefusesABadFileAsAWhole) {
    ASSERT_EQ(run("buyer add --code NLA --name N" + data()).status, 0);
    const std::string good = dir_ + "/good.csv", bad = dir_ + "/bad.csv";
    std::ofstream(good) << "origin,style code,name,department,year,PO number,unit price,unit cost\n"
                           "Sri Lanka,H26001,Tee,Womens,2026,PO-1,19.99,8\n";
    // The first row is valid on its own. Because the whole file is refused, H26002 must also be
    // absent afterwards.
    std::ofstream(bad) << "Sri Lanka,H26002,Tee,Womens,2026,PO-1,19.99,8\nNepal,H26003,Tee,,,,,\n";
    const Outcome b = run("styles import " + bad + " --buyer NLA" + data());
    EXPECT_EQ(b.status, 1);
    EXPECT_NE(b.out.find("line 2: The origin \"Nepal\" is not Sri Lanka or Bangladesh."), std::string::npos) << b.out;
    const Outcome g = run("styles import " + good + " --buyer NLA" + data());
    EXPECT_EQ(g.status, 0) << g.out;
    // The count of 1 after both imports shows the valid row of the refused file was not kept.
    EXPECT_NE(g.out.find("1 added"), std::string::npos);
    quenor::store::Database db(database());
    quenor::store::Tx tx(db.connection(), quenor::store::TxMode::Read);
    EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM styles")->integer("n"), 1)
        << "nothing of the bad file was imported";
}

TEST_F(Cli, DemoSeedsOnceWithTheGivenPassword) {
    const Outcome d = run("demo" + data());
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_NE(d.out.find("owner@quenor.example"), std::string::npos);
    EXPECT_NE(d.out.find("shown only now"), std::string::npos) << "a generated password is printed once";
    // The data directory already holds the demo, so the second run exits with 1.
    EXPECT_EQ(run("demo" + data()).status, 1) << "a second demo is refused";
    quenor::store::Database db(database());
    quenor::store::Tx tx(db.connection(), quenor::store::TxMode::Read);
    EXPECT_GE(tx.query_one("SELECT count(*) AS n FROM styles")->integer("n"), 200);
    // Five location types, six distinct roles (company role or, where that is null, access type)
    // and five roll statuses show the demo covers each kind it seeds.
    EXPECT_EQ(tx.query_one("SELECT count(DISTINCT type) AS n FROM locations")->integer("n"), 5);
    EXPECT_EQ(tx.query_one("SELECT count(DISTINCT coalesce(company_role, access_type)) AS n FROM users")->integer("n"),
              6);
    EXPECT_EQ(tx.query_one("SELECT count(DISTINCT status) AS n FROM fabric_rolls")->integer("n"), 5)
        << "the fabric store shows rolls in every status";
    EXPECT_EQ(
        tx.query_one("SELECT count(*) AS n FROM fabric_movements WHERE movement_type <> 'lot_received'")->integer("n"),
        5);
}

// A demo account as the service resolves it for a call: its role and, for staff tied to a
// buyer, that buyer (the owner is company-wide).
quenor::domain::Actor demo_actor(quenor::store::Tx& tx, const std::string& email) {
    // Builds a Caller from the account's row. company_role and client_id may be null, hence
    // opt_text. The client_id is passed to Actor::of as the buyer the actor is limited to.
    auto r = tx.query_one("SELECT id, company_role, client_id FROM users WHERE email = ?1", {email});
    quenor::domain::Caller c;
    c.user_id = r->text("id");
    c.company_role = r->opt_text("company_role");
    c.client_id = r->opt_text("client_id");
    return quenor::domain::Actor::of(c, c.client_id);
}

// The demo's month of history, read through the functions the pages call: a shipment in every
// status, the closed one's variance with its size-swap alert, stock at two sites that is the sum
// of its movements, and money figures over the last 30 days that the daily chart adds up to.
TEST_F(Cli, DemoHistoryIsAStateTheServiceAddsUp) {
    using namespace quenor::domain;
    ASSERT_EQ(run("demo" + data()).status, 0);
    const std::int64_t now = quenor::now_epoch();
    quenor::store::Database db(database());
    quenor::store::Tx tx(db.connection(), quenor::store::TxMode::Read);
    const Actor owner = demo_actor(tx, "owner@quenor.example");
    const Actor inventory = demo_actor(tx, "inventory@quenor.example");

    std::map<std::string, int> statuses;
    std::vector<ShipmentSummary> varied;
    // Counts the shipments per status and collects the closed ones that have any missing or extra
    // pieces.
    for (const auto& s : list_shipments(tx, inventory, true, 50, 0).rows) {
        ++statuses[s.status];
        if (s.status == "closed" && (s.missing || s.over)) varied.push_back(s);
    }
    EXPECT_EQ(statuses,
              (std::map<std::string, int>{{"building", 1}, {"closed", 2}, {"dispatched", 1}, {"receiving", 1}}));
    ASSERT_EQ(varied.size(), 1u) << "one closed shipment has a variance";
    // Totals equal while one piece is missing and one is extra: the shortage in one size is
    // matched by a surplus in another. The alert below reports exactly this as M −1 / L +1.
    EXPECT_EQ(varied[0].expected, varied[0].received);
    EXPECT_EQ(varied[0].missing, 1);
    EXPECT_EQ(varied[0].over, 1);
    const auto alerts = receiving_alerts(tx, inventory, 10);
    ASSERT_EQ(alerts.size(), 1u);
    // The alert must point at the same shipment the summary found.
    EXPECT_EQ(alerts[0].reference, varied[0].reference);
    EXPECT_EQ(alerts[0].message, "Possible size swap: H26002 Navy M −1 / L +1.");
    const AlertCounts counts = alert_counts(tx, inventory, 3);
    EXPECT_EQ(counts.incoming_shipments, 2);
    EXPECT_EQ(counts.variance_shipments, 1);
    EXPECT_GE(counts.low_stock_skus, 1);

    // Stock: every item holds the sum of its movements, at two sites, and what was received went
    // onto the shipments.
    EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM stock_items i WHERE i.current_qty <>"
                           " (SELECT coalesce(sum(m.quantity_change), 0) FROM stock_movements m"
                           "  WHERE m.stock_item_id = i.id)")
                  ->integer("n"),
              0);
    // Exactly two locations hold stock above zero.
    EXPECT_EQ(
        tx.query_one("SELECT count(DISTINCT location_id) AS n FROM stock_items WHERE current_qty > 0")->integer("n"),
        2);
    // No filters are given, so the figures cover all stock. On hand must equal the total of every
    // movement, and received the total received on shipment lines.
    const StockFigures stock = stock_figures(tx, inventory, std::nullopt, std::nullopt);
    EXPECT_EQ(stock.on_hand, tx.query_one("SELECT sum(quantity_change) AS n FROM stock_movements")->integer("n"));
    EXPECT_EQ(stock.received, tx.query_one("SELECT sum(received) AS n FROM shipment_lines")->integer("n"));

    // Money over the last 30 days: a few dozen pieces sold net, at more than one price of the same
    // style (the markdown), and the chart's days add up to the period's figures.
    std::vector<std::string> day_starts;
    // 31 ISO times, 86400 seconds apart, from 30 days ago to now. For example, d = 30 gives now −
    // 2592000. front() is the oldest, back() is now.
    for (int d = 30; d >= 0; --d) day_starts.push_back(quenor::iso_from_epoch(now - d * 86400LL));
    const FinancialFigures money = financial_figures(tx, owner, day_starts.front(), day_starts.back(), std::nullopt);
    // 44 pieces sold less 5 returned gives 39 net units.
    EXPECT_EQ(money.sales.units_sold, 44 - 5) << "44 sales and 5 returns";
    SalesTotals by_day;
    int trading_days = 0;
    // Adds up the per-day rows. They must equal the period totals, so no sale can fall outside the
    // days or be counted in two.
    for (const auto& day : daily_sales(tx, owner, day_starts)) {
        // The comparison adds 1 for each day with any net units and 0 otherwise.
        trading_days += day.sales.units_sold != 0;
        by_day.units_sold += day.sales.units_sold;
        by_day.revenue_cents += day.sales.revenue_cents;
        by_day.cost_cents += day.sales.cost_cents;
    }
    EXPECT_EQ(by_day.units_sold, money.sales.units_sold);
    EXPECT_EQ(by_day.revenue_cents, money.sales.revenue_cents);
    EXPECT_EQ(by_day.cost_cents, money.sales.cost_cents);
    EXPECT_GE(trading_days, 20) << "the sales are spread over the month, not all made today";
    EXPECT_GT(money.sales.gross_profit_cents(), 0);
    // Retail sales of style H26003 must carry two distinct unit prices.
    EXPECT_EQ(tx.query_one("SELECT count(DISTINCT m.unit_price_cents) AS n FROM stock_movements m"
                           " JOIN skus k ON k.barcode = m.barcode JOIN styles st ON st.id = k.style_id"
                           " WHERE m.operation = 'retail_sale' AND st.style_code = 'H26003'")
                  ->integer("n"),
              2);
}

}  // namespace

namespace {

// A SQLite deployment moved into a new database (PostgreSQL when the tests run on it): its
// records, stored bytes and key come along, and a second copy into the same target is refused.
TEST_F(Cli, CopyMovesADeploymentWithItsRecordsAndKey) {
    const std::string old_dir = dir_ + "/old";
    // The source is always SQLite: only --data is passed, never a database URL.
    const std::string from = " --data " + old_dir;
    ASSERT_EQ(run("buyer add --code NLA --name N" + from).status, 0);
    ASSERT_EQ(run("user add --email ann@x.example --role buyer --buyer NLA" + from, "long-enough-password").status, 0);
    const std::string csv = dir_ + "/styles.csv";
    // Makes sure dir_ exists before the CSV is written into it.
    fs::create_directories(dir_);
    std::ofstream(csv) << "Sri Lanka,H26001,Tee,Womens,2026,PO-1,19.99,8\nBangladesh,B26001,Polo,Mens,2026,PO-2,25,9\n";
    ASSERT_EQ(run("styles import " + csv + " --buyer NLA" + from).status, 0);
    // The length is given explicitly, so the embedded zero byte and the byte after it are kept. A
    // plain literal would stop at the zero.
    const std::string bytes("PK\x03\x04\0\xff", 6);
    {
        quenor::store::Database db(old_dir + "/quenor-cloud.db");
        // No command stores files, so a row is written straight into the source database. The
        // bytes are bound as a Blob.
        quenor::store::with_transaction(db, quenor::store::TxMode::Write, [&](quenor::store::Tx& tx) {
            tx.exec("INSERT INTO stored_files(id, bucket, path, file_name, content_type, bytes, size, created_at, expires_at)"
                    " VALUES ('f', 'exports', 'a/m.xlsx', 'm.xlsx', 'x', ?1, 6, 'now', 4102444800)",
                    {quenor::store::Blob{bytes}});
        });
    }
    // The key's full output is kept so it can be compared after the copy.
    const std::string old_key = run("key" + from).out;

    // On PostgreSQL the target is the scratch URL, and later commands also get a fresh data
    // directory. On SQLite the target is a new data directory.
    const std::string target = scratch_ ? scratch_->location() : dir_ + "/new";
    const std::string to = scratch_ ? " --data " + dir_ + "/new --database-url '" + target + "'" : " --data " + target;
    const Outcome c = run("copy --from " + old_dir + " --to '" + target + "'");
    ASSERT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find("copied"), std::string::npos);
    // The moved deployment prints the same key as the source.
    EXPECT_EQ(run("key" + to).out, old_key) << "the built page's key keeps working";

    quenor::store::Database db(scratch_ ? target : target + "/quenor-cloud.db");
    {
        quenor::store::Tx tx(db.connection(), quenor::store::TxMode::Read);
        EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM styles")->integer("n"), 2);
        EXPECT_EQ(tx.query_one("SELECT email FROM users")->text("email"), "ann@x.example");
        // The stored bytes come back equal, zero byte included, all six of them.
        EXPECT_EQ(tx.query_one("SELECT bytes FROM stored_files WHERE id = 'f'")->text("bytes"), bytes);
    }
    // The moved deployment takes further commands.
    ASSERT_EQ(run("styles import " + csv + " --buyer NLA" + to).status, 0);
    // The target now holds records, so a second copy into it exits with 1.
    const Outcome again = run("copy --from " + old_dir + " --to '" + target + "'");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("already holds records"), std::string::npos) << again.out;
}

// A sale scanned at the sales staff's first stocked item of the buyer: the scan that a copied
// deployment must keep taking. Answers the error text, empty when the scan was recorded.
std::string sell_one(const std::string& database) {
    using namespace quenor::domain;
    quenor::store::Database db(database);
    try {
        // with_transaction returns what the lambda returns. An exception thrown while recording,
        // or by the queries, is caught below and its message returned, so an empty string means
        // the scan was recorded.
        return quenor::store::with_transaction(db, quenor::store::TxMode::Write, [&](quenor::store::Tx& tx) {
            const Actor sales = demo_actor(tx, "sales@quenor.example");
            // Ordering by id makes the choice the same item on every run and every engine.
            auto item = tx.query_one(
                "SELECT barcode, location_id FROM stock_items WHERE client_id = ?1 AND current_qty > 0"
                " ORDER BY id LIMIT 1",
                {sales.client_id});
            // The scanner session a signed-in till opens (this account has no sign-in session here).
            const std::string session = quenor::crypto::uuid_v4();
            // ?3 is bound once and used for both started_at and last_seen_at.
            tx.exec("INSERT INTO scanner_sessions(id, user_id, device_id, started_at, last_seen_at)"
                    " VALUES (?1, ?2, 'copy-test', ?3, ?3)",
                    {session, sales.user_id, quenor::now_iso()});
            // One piece (quantity −1) sold as a retail sale at the item's own location, with a
            // fresh UUID for the event.
            const ScanEvent sale{quenor::crypto::uuid_v4(), item->text("barcode"), -1, "retail_sale", "",
                                 item->text("location_id")};
            record_scans(tx, sales, session, "copy-test", {sale});
            return std::string();
        });
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The movement numbers of a deployment whose first movements were made before numbers came from
// a base and serials: the copy keeps one base, the one the source has, so the moved deployment
// numbers on above every movement it holds (both ways, SQLite to the tests' engine and back).
TEST_F(Cli, CopyOfMovementsOlderThanTheSerialBaseKeepsScanning) {
    const std::string old_dir = dir_ + "/old";
    // The source of this test is a SQLite demo deployment.
    ASSERT_EQ(run("demo --data " + old_dir).status, 0);
    std::int64_t highest = 0;
    {
        quenor::store::Database db(old_dir + "/quenor-cloud.db");
        quenor::store::with_transaction(db, quenor::store::TxMode::Write, [&](quenor::store::Tx& tx) {
            // As the migration that made the base left a database with movements: every number in
            // the base, no serial given yet.
            highest = tx.query_one("SELECT max(seq) AS n FROM stock_movements")->integer("n");
            // Every movement number existing so far now falls within the base, and no serial has
            // been handed out.
            tx.exec("UPDATE stock_movement_serial_base SET base = ?1", {highest});
            tx.exec("DELETE FROM stock_movement_serials");
        });
    }
    // Guarantees there are movements whose numbers a new scan could collide with.
    ASSERT_GT(highest, 10);

    // Checks that the given database has exactly one base row, and that its value is the highest
    // seq recorded in the source.
    const auto expect_one_base = [&](const std::string& database, const char* where) {
        quenor::store::Database db(database);
        quenor::store::Tx tx(db.connection(), quenor::store::TxMode::Read);
        EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM stock_movement_serial_base")->integer("n"), 1) << where;
        EXPECT_EQ(tx.query_one("SELECT min(base) AS n FROM stock_movement_serial_base")->integer("n"), highest)
            << where;
    };
    const std::string there = scratch_ ? scratch_->location() : dir_ + "/there";
    const Outcome out = run("copy --from " + old_dir + " --to '" + there + "'");
    ASSERT_EQ(out.status, 0) << out.out;
    const std::string there_db = scratch_ ? there : there + "/quenor-cloud.db";
    expect_one_base(there_db, "after the copy out");
    // Two sales in a row: the second one checks that the number after the first new one is also
    // free.
    EXPECT_EQ(sell_one(there_db), "");
    EXPECT_EQ(sell_one(there_db), "") << "and the next one";

    const std::string back = dir_ + "/back";
    // Copies the moved deployment back into a new SQLite directory, the reverse direction.
    const Outcome in = run("copy --from '" + there + "' --to " + back);
    ASSERT_EQ(in.status, 0) << in.out;
    // The base must survive the trip back unchanged, and the copied-back deployment must still
    // take a sale.
    expect_one_base(back + "/quenor-cloud.db", "after the copy back");
    EXPECT_EQ(sell_one(back + "/quenor-cloud.db"), "");
}

}  // namespace
