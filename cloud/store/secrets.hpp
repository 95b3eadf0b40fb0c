// The secrets of a deployment whose database is a PostgreSQL server: made once, by whichever
// instance or `init` comes first, kept in the database and read by every instance. They are
// never logged or answered. (A SQLite deployment keeps them in secrets.json beside its file.)
#pragma once

#include <optional>

#include "core/settings.hpp"
#include "store/db.hpp"

namespace quenor {

// Reads the secrets, making them first when the database has none yet. Instances starting
// together all end up with the same pair.
Secrets ensure_shared_secrets(store::Database& db);
std::optional<Secrets> read_shared_secrets(store::Tx& tx);
// Stores `s` as the database's secrets, replacing any (moving a deployment).
void write_shared_secrets(store::Tx& tx, const Secrets& s);

// The secrets of the deployment `db` belongs to: from the database on PostgreSQL, from
// DATA_DIR/secrets.json (created when missing) on SQLite.
Secrets ensure_deployment_secrets(store::Database& db, const std::string& data_dir);

}  // namespace quenor
