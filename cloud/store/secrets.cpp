/*
 * Keeps a deployment's signing secret and publishable key as name/value rows of service_secrets.
 * read_shared_secrets collects and checks them. ensure_shared_secrets runs in one Write
 * transaction: it reads, and if nothing is there it inserts a fresh pair and reads it back.
 * write_shared_secrets replaces whatever is stored, and ensure_deployment_secrets picks the
 * database or the data directory by engine.
 */
#include "store/secrets.hpp"

#include <stdexcept>

#include "core/crypto.hpp"

namespace quenor {

std::optional<Secrets> read_shared_secrets(store::Tx& tx) {
    Secrets s;
    for (const auto& r : tx.query("SELECT name, value FROM service_secrets")) {
        if (r.text("name") == "jwt_secret" && !crypto::base64url_decode(r.text("value"), s.jwt_secret))
            throw std::runtime_error("the database's signing secret is damaged");
        if (r.text("name") == "publishable_key") s.publishable_key = r.text("value");
    }
    // Only a table with neither row counts as empty; a lone publishable key still leaves
    // jwt_secret at zero bytes, which is under 32, so it throws below.
    if (s.jwt_secret.empty() && s.publishable_key.empty()) return std::nullopt;
    if (s.jwt_secret.size() < 32 || !looks_like_publishable_key(s.publishable_key))
        throw std::runtime_error("the database's secrets are damaged");
    return s;
}

Secrets ensure_shared_secrets(store::Database& db) {
    return store::with_transaction(db, store::TxMode::Write, [](store::Tx& tx) {
        if (auto s = read_shared_secrets(tx)) return *s;
        const Secrets s{crypto::random_bytes(64), make_publishable_key()};
        // An instance that made them meanwhile wins: its pair is read back (a write that met it
        // is refused by the engine and run again by with_transaction).
        tx.exec("INSERT INTO service_secrets(name, value) VALUES ('jwt_secret', ?1), ('publishable_key', ?2)"
                " ON CONFLICT DO NOTHING",
                {crypto::base64url(s.jwt_secret), s.publishable_key});
        // Whichever pair now stands is returned, ours or the earlier instance's.
        return *read_shared_secrets(tx);
    });
}

void write_shared_secrets(store::Tx& tx, const Secrets& s) {
    // Both rows go first, so the plain insert that follows meets no earlier rows.
    tx.exec("DELETE FROM service_secrets");
    tx.exec("INSERT INTO service_secrets(name, value) VALUES ('jwt_secret', ?1), ('publishable_key', ?2)",
            {crypto::base64url(s.jwt_secret), s.publishable_key});
}

Secrets ensure_deployment_secrets(store::Database& db, const std::string& data_dir) {
    return db.engine() == store::Engine::Postgres ? ensure_shared_secrets(db) : ensure_secrets(data_dir);
}

}  // namespace quenor
