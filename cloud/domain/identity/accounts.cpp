#include "domain/identity/accounts.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::domain {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string buyer_id(store::Tx& tx, const std::string& code) {
    auto r = tx.query_one("SELECT id FROM buyers WHERE code = ?1", {normalize_style(code)});
    if (!r) throw std::invalid_argument("There is no buyer with the code " + code + ".");
    return r->text(0);
}

bool plausible_email(const std::string& e) {
    const auto at = e.find('@');
    return at != std::string::npos && at > 0 && e.find('.', at) != std::string::npos && e.find(' ') == std::string::npos &&
           e.size() <= 254;
}

void revoke_sessions(store::Tx& tx, const std::string& user_id) {
    tx.exec("UPDATE auth_sessions SET revoked_at = ?2 WHERE user_id = ?1 AND revoked_at IS NULL", {user_id, now_iso()});
    tx.exec(
        "UPDATE refresh_tokens SET revoked = 1 WHERE session_id IN (SELECT id FROM auth_sessions WHERE user_id = ?1)",
        {user_id});
}

std::string user_id_for(store::Tx& tx, const std::string& email) {
    auto r = tx.query_one("SELECT id FROM users WHERE email = ?1", {lower(trim(email))});
    if (!r) throw std::invalid_argument("There is no account with the e-mail " + email + ".");
    return r->text(0);
}

}  // namespace

const std::vector<std::string>& account_roles() {
    static const std::vector<std::string> all = {"buyer",     "group",     "owner",  "shipment_facility",
                                                 "inventory_manager", "sales_erp", "company"};
    return all;
}

const std::vector<std::string>& location_types() {
    static const std::vector<std::string> all = {"warehouse", "shipping_facility", "retail_store", "online_fulfilment",
                                                 "fabric_store"};
    return all;
}

std::string add_buyer(store::Tx& tx, const std::string& code_raw, const std::string& name_raw,
                      const std::optional<std::string>& email) {
    const std::string code = normalize_style(code_raw);
    const std::string name = trim(name_raw);
    if (code.empty() || code.size() > 12) throw std::invalid_argument("A buyer code needs 1 to 12 letters or digits.");
    if (name.empty()) throw std::invalid_argument("A buyer needs a name.");
    if (email && !plausible_email(*email)) throw std::invalid_argument("The buyer e-mail " + *email + " is not valid.");
    if (tx.query_one("SELECT 1 FROM buyers WHERE code = ?1", {code}))
        throw std::invalid_argument("A buyer with the code " + code + " already exists.");
    const std::string id = crypto::uuid_v4();
    tx.exec("INSERT INTO buyers(id, code, name, buyer_email, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
            {id, code, name, store::opt(email ? std::optional(lower(trim(*email))) : std::nullopt), now_iso()});
    return id;
}

std::string add_location(store::Tx& tx, const std::string& name_raw, const std::string& type,
                         const std::optional<std::string>& buyer_code, const std::optional<std::string>& origin,
                         bool make_default) {
    const std::string name = trim(name_raw);
    if (name.empty()) throw std::invalid_argument("A location needs a name.");
    const auto& types = location_types();
    if (std::find(types.begin(), types.end(), type) == types.end())
        throw std::invalid_argument("Unknown location type " + type +
                                    ". Use warehouse, shipping_facility, retail_store, online_fulfilment or fabric_store.");
    std::optional<std::string> client;
    if (buyer_code) client = buyer_id(tx, *buyer_code);
    if (make_default)
        tx.exec("UPDATE locations SET is_default = 0 WHERE coalesce(client_id, '') = coalesce(?1, '')", {store::opt(client)});
    const std::string id = crypto::uuid_v4();
    tx.exec(
        "INSERT INTO locations(id, client_id, name, type, origin_country, is_default, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {id, store::opt(client), name, type, store::opt(origin ? std::optional(trim(*origin)) : std::nullopt),
         std::int64_t{make_default ? 1 : 0}, now_iso()});
    return id;
}

std::string add_account(store::Tx& tx, const NewAccount& a) {
    const std::string email = lower(trim(a.email));
    if (!plausible_email(email)) throw std::invalid_argument("The e-mail " + a.email + " is not valid.");
    const auto& roles = account_roles();
    if (std::find(roles.begin(), roles.end(), a.role) == roles.end())
        throw std::invalid_argument("Unknown role " + a.role +
                                    ". Use buyer, group, owner, shipment_facility, inventory_manager, sales_erp or company.");
    if (tx.query_one("SELECT 1 FROM users WHERE email = ?1", {email}))
        throw std::invalid_argument("An account with the e-mail " + email + " already exists.");
    std::vector<std::string> buyers;
    for (const auto& code : a.buyer_codes) buyers.push_back(buyer_id(tx, code));

    std::string access = "company";
    std::optional<std::string> company_role, client;
    if (a.role == "buyer") {
        access = "buyer";
        if (buyers.size() != 1) throw std::invalid_argument("A buyer account needs exactly one --buyer.");
        client = buyers[0];
    } else if (a.role == "group") {
        access = "quenor_global";
    } else {
        if (a.role != "company") company_role = a.role;
        if (buyers.size() > 1) throw std::invalid_argument("A company account works for at most one buyer.");
        if (buyers.empty() && a.role != "owner" && a.role != "company")
            throw std::invalid_argument("A " + a.role + " account needs the --buyer it works for.");
        if (!buyers.empty()) client = buyers[0];
    }
    const std::string id = crypto::uuid_v4();
    const std::string now = now_iso();
    tx.exec(
        "INSERT INTO users(id, email, password_hash, display_name, access_type, company_role, client_id, "
        "email_confirmed_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
        {id, email, a.password_hash, trim(a.display_name), access, store::opt(company_role), store::opt(client),
         a.confirmed ? store::Value(now) : store::Value(nullptr), now});
    if (a.role == "group")
        for (const auto& b : buyers)
            tx.exec("INSERT INTO user_buyers(user_id, client_id) VALUES (?1, ?2) ON CONFLICT DO NOTHING", {id, b});
    return id;
}

void set_password(store::Tx& tx, const std::string& email, const std::string& password_hash) {
    const std::string id = user_id_for(tx, email);
    tx.exec("UPDATE users SET password_hash = ?2, updated_at = ?3 WHERE id = ?1", {id, password_hash, now_iso()});
    revoke_sessions(tx, id);
}

void disable_account(store::Tx& tx, const std::string& email) {
    const std::string id = user_id_for(tx, email);
    tx.exec("UPDATE users SET disabled_at = coalesce(disabled_at, ?2), updated_at = ?2 WHERE id = ?1", {id, now_iso()});
    revoke_sessions(tx, id);
}

void check_password_strength(const std::string& password) {
    if (password.size() < 8) throw std::invalid_argument("A password needs at least 8 characters.");
    if (password.size() > 1024) throw std::invalid_argument("A password may have at most 1024 characters.");
}

}  // namespace quenor::domain
