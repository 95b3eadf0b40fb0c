// Backups that restore. A backup is one SQLite file, whichever engine it was taken from: every
// record and the deployment's secrets as one consistent snapshot, taken while the service runs
// and takes writes, with a record of what it holds (when it was taken, from which engine, by
// which version, the rows of each table). Restoring checks the file against that record (and
// SQLite's integrity and foreign-key checks) before anything reaches the target, which must hold
// no records: a data folder (SQLite) or a PostgreSQL database. The file holds password hashes and
// the signing secret, so it is written readable by its owner only.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "store/copy.hpp"
#include "store/db.hpp"

namespace quenor::store {

// What a backup says it holds.
struct BackupRecord {
    std::string taken_at;  // UTC; the snapshot was taken at or just after this time
    std::string source;    // "sqlite" or "postgresql"
    std::string made_by;   // the quenor-cloud version that wrote it
    int schema_version = 0;
    std::vector<TableRows> tables;
    std::int64_t records() const;
};

// A backup refused: the sentence says what is wrong with which file.
struct BackupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WrittenBackup {
    BackupRecord record;
    double snapshot_seconds = 0;  // how long the snapshot of `from` was held (the copy itself)
    double seconds = 0;           // the whole backup, checks and flush included
};

// Writes a consistent copy of `from` and its `secrets` to the new file `file` (refused when it
// exists). It is written as FILE.partial, checked, and renamed to FILE only when complete, so
// FILE is always a whole backup.
WrittenBackup write_backup(Database& from, const Secrets& secrets, const std::string& file, const std::string& made_by);

// A backup opened for restoring: a private working copy in a folder of its own under
// `work_dir`, checked against its record (integrity, foreign keys, the rows of every table) and
// migrated to this binary's schema. The working copy goes away with this object.
class BackupCopy {
public:
    BackupCopy(const std::string& file, const std::string& work_dir);
    ~BackupCopy();
    BackupCopy(const BackupCopy&) = delete;
    BackupCopy& operator=(const BackupCopy&) = delete;

    const BackupRecord& record() const { return record_; }
    const Secrets& secrets() const { return secrets_; }

    // Puts the records in place as the SQLite database `db_path` (absent, or holding no
    // records; `work_dir` must be on its file system, the data folder itself). Once the target
    // is found empty, and before the records arrive, `keep_secrets` stores the secrets.
    void place_as(const std::string& db_path, const std::function<void(const Secrets&)>& keep_secrets);
    // Copies the records and the secrets into `to` (migrated, holding no records) in one transaction.
    CopySummary copy_into(Database& to);

private:
    void open_and_check(const std::string& file);
    void migrate_and_strip();

    std::string file_;     // the backup, as named
    std::string folder_;   // the working copy's folder
    std::string working_;  // the working copy
    BackupRecord record_;
    Secrets secrets_;
    std::vector<TableRows> rows_;  // of the migrated working copy: what the target must hold
};

}  // namespace quenor::store
