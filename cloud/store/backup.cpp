/*
 * Writes and restores backups. A backup is a single SQLite file that holds every record table, the
 * shared secrets and a record of its schema version and per-table row counts. write_backup copies
 * the live database (a file copy for SQLite, a table-by-table copy for PostgreSQL) into a private
 * ".partial" file. It then clears the rate-limit rows, adds the secrets and the record, checks the
 * copy's integrity, folds the log into the file, syncs it and renames it into place. BackupCopy
 * works the other way: it copies a backup into a temporary folder, checks it against its own
 * record, migrates it and strips secrets, rate limits and the record. Then place_as renames the
 * result into a new path, or copy_into copies its rows into another database. Either way the row
 * counts are verified afterwards, and the destructor removes the temporary folder.
 */
#include "store/backup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "core/clock.hpp"
#include "store/migrate.hpp"
#include "store/secrets.hpp"

namespace quenor::store {

namespace fs = std::filesystem;

namespace {

// The backup's own tables, beside the records.
constexpr const char* kRecordSchema =
    "CREATE TABLE backup_about (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE backup_table_rows (table_name TEXT PRIMARY KEY, row_count INTEGER NOT NULL);";

// Returns the version of the last embedded migration, or 0 when there are none.
int newest_schema_version() {
    const auto all = embedded_migrations();
    return all.empty() ? 0 : all.back().version;
}

// coalesce makes a database with no applied migrations report version 0 rather than NULL.
int schema_version_of(Tx& tx) {
    return static_cast<int>(
        tx.query_one("SELECT coalesce(max(version), 0) AS version FROM schema_migrations")->integer("version"));
}

// Flushes a file or folder to the disk (a rename is durable only once its folder is).
void sync_path(const std::string& path, bool folder) {
    // A folder is opened read-only with O_DIRECTORY, because fsync on a folder's descriptor is
    // what makes a rename inside it durable.
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throw BackupError("cannot open " + path + ": " + std::strerror(errno));
    // The descriptor is closed before rc is checked, so a failed fsync does not leak it.
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) throw BackupError("cannot write " + path + " to the disk: " + std::strerror(errno));
}

// "backups/a.db" gives "backups", while a bare "a.db" has an empty parent and gives ".".
std::string folder_of(const std::string& file) {
    const fs::path parent = fs::path(file).parent_path();
    return parent.empty() ? "." : parent.string();
}

// A large page cache for reading a whole file once (the checks read index pages many times).
void cache_for_whole_file_reads(Connection& c) { c.exec_script("PRAGMA cache_size=-131072"); }  // 128 MB

// SQLite's own checks of a database file: "" when it passes, else the first fault found.
std::string integrity_fault(Tx& tx) {
    // A passing integrity_check answers a single "ok" row; otherwise only the first fault row is
    // reported.
    const auto rows = tx.query("PRAGMA integrity_check");
    if (rows.empty() || rows.front().text("integrity_check") != "ok")
        return "integrity check: " + (rows.empty() ? std::string("no answer") : rows.front().text("integrity_check"));
    // foreign_key_check returns one row per orphan row. The message names the first orphan's table
    // and parent and gives the total count.
    const auto orphans = tx.query("PRAGMA foreign_key_check");
    if (!orphans.empty())
        return "foreign-key check: a row of " + orphans.front().text("table") + " refers to a missing row of " +
               orphans.front().text("parent") + " (" + std::to_string(orphans.size()) + " such rows)";
    return "";
}

// Each record field is stored as text; schema_version is written as decimal and read back with
// atoi.
void write_record(Tx& tx, const BackupRecord& r) {
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"taken_at", r.taken_at},
                                                          {"source", r.source},
                                                          {"made_by", r.made_by},
                                                          {"schema_version", std::to_string(r.schema_version)}})
        tx.exec("INSERT INTO backup_about(name, value) VALUES (?1, ?2)", {name, value});
    for (const auto& t : r.tables)
        tx.exec("INSERT INTO backup_table_rows(table_name, row_count) VALUES (?1, ?2)", {t.table, t.rows});
}

BackupRecord read_record(Tx& tx, const std::string& file) {
    // The file counts as a backup only when both record tables exist.
    const bool has_record = tx.query_one(
                                  "SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name IN "
                                  "('backup_about', 'backup_table_rows')")
                                ->integer("n") == 2;
    if (!has_record) throw BackupError(file + " is not a quenor-cloud backup (it holds no backup record)");
    BackupRecord r;
    // Unknown names in backup_about are ignored. A schema_version that is not a number becomes 0
    // under atoi, and the completeness check below then rejects the file.
    for (const auto& row : tx.query("SELECT name, value FROM backup_about")) {
        const std::string name = row.text("name"), value = row.text("value");
        if (name == "taken_at")
            r.taken_at = value;
        else if (name == "source")
            r.source = value;
        else if (name == "made_by")
            r.made_by = value;
        else if (name == "schema_version")
            r.schema_version = std::atoi(value.c_str());
    }
    // Tables are read in insertion order, which is the order write_record stored them.
    for (const auto& row : tx.query("SELECT table_name, row_count FROM backup_table_rows ORDER BY rowid"))
        r.tables.push_back({row.text("table_name"), row.integer("row_count")});
    if (r.taken_at.empty() || r.schema_version <= 0 || r.tables.empty())
        throw BackupError(file + " is damaged: its backup record is incomplete");
    return r;
}

// Every table the record lists holds the rows it says. Names in the file are checked against
// this binary's own tables before they reach any SQL.
void check_rows_against_record(Tx& tx, const BackupRecord& r, const std::string& file) {
    const auto& known = record_tables();
    for (const auto& t : r.tables) {
        // The table name is taken from the file, so it is matched against record_tables() before
        // it is pasted into the count query.
        if (std::find(known.begin(), known.end(), t.table) == known.end())
            throw BackupError(file + " is damaged: its backup record names an unknown table " + t.table);
        const std::int64_t held = tx.query_one("SELECT count(*) AS n FROM " + t.table)->integer("n");
        if (held != t.rows)
            throw BackupError(file + " is damaged: table " + t.table + " holds " + std::to_string(held) +
                              " rows, its backup record says " + std::to_string(t.rows));
    }
}

// The target holds exactly the rows of the working copy.
void check_rows_arrived(Tx& tx, const std::vector<TableRows>& expected) {
    // Counts are compared by position, so count_records must list the tables in the same order it
    // did when rows_ was taken. held.at throws std::out_of_range if fewer tables come back.
    const auto held = count_records(tx);
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (held.at(i).rows != expected[i].rows)
            throw StoreError("restore incomplete: table " + expected[i].table + " holds " +
                             std::to_string(held[i].rows) + " rows after restoring, the backup " +
                             std::to_string(expected[i].rows));
}

// Creates `path` for this process alone (mode 0600), refusing one that exists.
void create_private_file(const std::string& path, const std::string& busy_message) {
    // O_EXCL makes creation fail when the file already exists, so two backups to the same target
    // cannot both write its ".partial" file. EEXIST gets the caller's message.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) throw BackupError(busy_message);
        throw BackupError("cannot create " + path + ": " + std::strerror(errno));
    }
    ::close(fd);
}

// Removes a file unless dismissed (a backup cut short leaves nothing behind).
struct RemoveUnlessKept {
    std::string path;
    bool keep = false;
    // Errors are swallowed through `ec`, because this destructor may run while an exception is
    // already in flight.
    ~RemoveUnlessKept() {
        if (keep) return;
        std::error_code ec;
        // The SQLite side files are removed too, since a half-written copy may have left a log or
        // shared-memory file beside it.
        for (const char* tail : {"", "-wal", "-shm", "-journal"}) fs::remove(path + tail, ec);
    }
};

// Ends a SQLite file's write-ahead log, so the file alone holds everything (and can be moved).
void fold_log_into_file(Connection& c) { c.exec_script("PRAGMA journal_mode=DELETE"); }

}  // namespace

// The total number of rows across all listed tables, for example 3 tables of 10, 0 and 5 rows give
// 15.
std::int64_t BackupRecord::records() const {
    std::int64_t n = 0;
    for (const auto& t : tables) n += t.rows;
    return n;
}

WrittenBackup write_backup(Database& from, const Secrets& secrets, const std::string& file,
                           const std::string& made_by) {
    const auto started = std::chrono::steady_clock::now();
    const auto seconds_since = [](auto t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    };
    std::error_code ec;
    // symlink_status is used so that a dangling symbolic link at the target also counts as
    // existing and is not followed.
    if (fs::exists(fs::symlink_status(file, ec)))
        throw BackupError(file + " already exists; a backup never replaces a file");
    const std::string partial = file + ".partial";
    // The partial file is created before any copying, and cleanup is armed at once, so every throw
    // from here until the rename removes it.
    create_private_file(partial, partial +
                                     " exists: another backup is being written there, or one was cut short"
                                     " (remove it once no backup runs)");
    RemoveUnlessKept cleanup{partial};

    WrittenBackup written;
    BackupRecord& record = written.record;
    record.taken_at = now_iso();
    // Snapshot time is measured separately from the whole run. It covers only the copy, not the
    // checks and syncs that follow.
    const auto snapshot = std::chrono::steady_clock::now();
    record.source = from.engine() == Engine::Postgres ? "postgresql" : "sqlite";
    record.made_by = made_by;
    if (from.engine() == Engine::Sqlite) {
        copy_sqlite_file(from.path(), partial);
    } else {
        // For PostgreSQL the empty SQLite file is first migrated so that its tables exist. The
        // source is read in a snapshot transaction, so every table is copied as of the same
        // moment, and the target is committed before the snapshot is released.
        Database target(partial, 1);
        migrate(target.connection());
        Tx source(from.connection(), TxMode::Snapshot);
        Tx into(target.connection(), TxMode::Write);
        copy_tables(source, into);
        into.commit();
        source.commit();
    }
    written.snapshot_seconds = seconds_since(snapshot);

    {
        Database copy(partial, 1);
        Lease c = copy.connection();
        cache_for_whole_file_reads(*c);
        {
            Tx tx(*c, TxMode::Write);
            // Rate-limit buckets are dropped from the copy before counting, so the row counts in
            // the record describe what a restore will actually hold.
            tx.exec("DELETE FROM rate_limit_buckets");
            write_shared_secrets(tx, secrets);
            c->exec_script(kRecordSchema);
            // The schema version and row counts are read from the copy itself, in the same
            // transaction that writes them into the record.
            record.schema_version = schema_version_of(tx);
            record.tables = count_records(tx);
            write_record(tx, record);
            tx.commit();
        }
        {
            Tx tx(*c, TxMode::Read);
            // An integrity failure throws here, and cleanup then deletes the partial file, so no
            // damaged backup is left under the target name.
            if (const std::string fault = integrity_fault(tx); !fault.empty())
                throw BackupError("the copy of the database failed SQLite's " + fault + "; nothing was written to " +
                                  file);
            tx.commit();
        }
        // The log is folded into the main file while the connection is still open, so the single
        // file renamed below holds every change.
        fold_log_into_file(*c);
    }
    // The data is synced before the rename, so the name never points at unsynced content.
    sync_path(partial, false);
    // The target is checked a second time, to catch a file created there while the copy was being
    // written.
    if (fs::exists(fs::symlink_status(file, ec)))
        throw BackupError(file + " appeared while the backup was written; a backup never replaces a file");
    fs::rename(partial, file);
    cleanup.keep = true;
    // The folder is synced after the rename so that the new name itself survives a crash.
    sync_path(folder_of(file), true);
    written.seconds = seconds_since(started);
    return written;
}

// mkdtemp replaces the XXXXXX with a unique suffix and creates the folder. If checking or
// migrating throws, the folder is removed here, because a constructor that throws never runs its
// object's destructor.
BackupCopy::BackupCopy(const std::string& file, const std::string& work_dir) : file_(file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw BackupError(file + " is not a file");
    std::string tmpl = (fs::path(work_dir) / ".quenor-restore-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw BackupError("cannot make a working folder in " + work_dir + ": " + std::strerror(errno));
    folder_ = tmpl;
    working_ = folder_ + "/quenor-cloud.db";
    try {
        open_and_check(file);
        migrate_and_strip();
    } catch (...) {
        fs::remove_all(folder_, ec);
        throw;
    }
}

// The backup is checked on a copy in the working folder, never on the given file. Store errors
// raised while reading are reported as a file that cannot be read as a backup.
void BackupCopy::open_and_check(const std::string& file) {
    try {
        copy_sqlite_file(file, working_);
        Database db(working_, 1);
        Lease c = db.connection();
        cache_for_whole_file_reads(*c);
        Tx tx(*c, TxMode::Read);
        record_ = read_record(tx, file);
        if (const std::string fault = integrity_fault(tx); !fault.empty())
            throw BackupError(file + " is damaged: SQLite's " + fault);
        check_rows_against_record(tx, record_, file);
        const auto secrets = read_shared_secrets(tx);
        if (!secrets) throw BackupError(file + " is damaged: it holds no secrets");
        secrets_ = *secrets;
        tx.commit();
    } catch (const StoreError& e) {
        throw BackupError(file + " cannot be read as a quenor-cloud backup: " + e.what());
    }
    // A backup from a newer schema is refused after the checks, since this binary's migrations
    // cannot describe its tables.
    if (record_.schema_version > newest_schema_version())
        throw BackupError(file + " was made by a newer quenor-cloud (" + record_.made_by + ", schema version " +
                          std::to_string(record_.schema_version) + "); restore it with that version or a later one");
}

// migrate brings an older backup up to this binary's schema. Secrets, rate limits and the record
// tables are then removed, and rows_ is counted after that, so it describes exactly the tables
// that will be placed or copied.
void BackupCopy::migrate_and_strip() {
    Database db(working_, 1);
    Lease c = db.connection();
    migrate(*c);
    {
        Tx tx(*c, TxMode::Write);
        tx.exec("DELETE FROM service_secrets");  // they go where the target keeps them
        tx.exec("DELETE FROM rate_limit_buckets");
        c->exec_script("DROP TABLE backup_about; DROP TABLE backup_table_rows;");
        rows_ = count_records(tx);
        tx.commit();
    }
    fold_log_into_file(*c);
}

// After a successful place_as the working file has already been renamed away, so this removes only
// the folder and anything left in it.
BackupCopy::~BackupCopy() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

// Refuses a path whose database already holds records. It then deletes the old file and its side
// files, hands the secrets to keep_secrets, and renames the working file into place. fs::rename
// throws if the working folder and db_path are on different file systems.
void BackupCopy::place_as(const std::string& db_path, const std::function<void(const Secrets&)>& keep_secrets) {
    std::error_code ec;
    if (fs::exists(db_path, ec)) {
        Database existing(db_path, 1);
        migrate(existing.connection());
        Tx tx(existing.connection(), TxMode::Read);
        if (holds_records(tx))
            throw BackupError(db_path + " already holds records; restore only into a new data folder or database");
    }
    // A log left beside the path would be read into the restored file as if it were its own.
    for (const char* tail : {"-wal", "-shm", "-journal", ""}) fs::remove(db_path + tail, ec);
    // The secrets are handed over before the file is placed, so a throw from keep_secrets leaves
    // db_path without a restored database.
    keep_secrets(secrets_);
    ::chmod(working_.c_str(), 0600);
    sync_path(working_, false);
    fs::rename(working_, db_path);
    sync_path(folder_of(db_path), true);
    // The placed file is reopened and its counts compared with rows_, to confirm the rename
    // delivered the stripped copy.
    Database placed(db_path, 1);
    Tx tx(placed.connection(), TxMode::Read);
    check_rows_arrived(tx, rows_);
}

// Copies the stripped backup into an already opened database, reading the working file in a
// snapshot transaction. The target's emptiness, the copy, the secrets and the row-count check all
// run in one write transaction, and that transaction is committed only after the counts match.
CopySummary BackupCopy::copy_into(Database& to) {
    Database working(working_, 1);
    Tx source(working.connection(), TxMode::Snapshot);
    Tx target(to.connection(), TxMode::Write);
    if (holds_records(target))
        throw BackupError("the target database already holds records; restore only into a new data folder or database");
    const CopySummary summary = copy_tables(source, target);
    write_shared_secrets(target, secrets_);
    check_rows_arrived(target, rows_);
    target.commit();
    source.commit();
    return summary;
}

}  // namespace quenor::store
