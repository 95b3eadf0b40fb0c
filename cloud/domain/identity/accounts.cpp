/*
 * Keeps the company's accounts in the users table and answers the console's account list. shape_of
 * turns a role and buyer codes into stored columns (access_type, company_role, client_id and
 * user_buyers rows), and kRoleSql reads those columns back into the role text, so the two must
 * stay in step. Each change loads the account through load_account, which refuses a missing one,
 * then writes it, ends its sign-ins where its access changes, and records an admin_changes row
 * through audit_account. All reads and writes run in the caller's store::Tx.
 */
#include "domain/identity/accounts.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "domain/identity/account_messages.hpp"

namespace quenor::domain {

namespace {

// Compared against the trimmed name's std::string size, which counts bytes.
constexpr std::size_t kMostNameCharacters = 120;

// How a role is stored: the access type, the company role and the buyer columns.
struct Shape {
    std::string access = "company";
    std::optional<std::string> company_role;
    std::optional<std::string> client;      // a buyer account's or company staff's buyer
    std::vector<std::string> group_buyers;  // the buyers group staff may choose
};

// Duplicate codes that resolve to the same buyer id are kept once, in first-seen order. Example:
// role "sales_erp" with codes {"NLA"} gives access "company", company_role "sales_erp" and client
// set to NLA's id. Role "company" leaves company_role empty, and it and "owner" may take zero or
// one buyer. A buyer account needs exactly one buyer, and group staff may take any number, none
// included.
Shape shape_of(store::Tx& tx, const std::string& role, const std::vector<std::string>& buyer_codes) {
    const auto& roles = account_roles();
    if (std::find(roles.begin(), roles.end(), role) == roles.end()) throw refused(msg::kRoleUnknown, {{"role", role}});
    std::vector<std::string> buyers;
    for (const auto& code : buyer_codes)
        if (const std::string id = buyer_id_for_code(tx, code);
            std::find(buyers.begin(), buyers.end(), id) == buyers.end())
            buyers.push_back(id);
    Shape s;
    if (role == "buyer") {
        if (buyers.size() != 1) throw refused(msg::kBuyerAccountOneBuyer);
        s.access = "buyer";
        s.client = buyers[0];
    } else if (role == "group") {
        s.access = "quenor_global";
        s.group_buyers = buyers;
    } else {
        // The plain "company" role is stored as access "company" with a NULL company_role, which
        // kRoleSql maps back to "company".
        if (role != "company") s.company_role = role;
        if (buyers.size() > 1) throw refused(msg::kCompanyAccountOneBuyer);
        if (buyers.empty() && role != "owner" && role != "company")
            throw refused(msg::kStaffNeedsBuyer, {{"role", role}});
        if (!buyers.empty()) s.client = buyers[0];
    }
    return s;
}

std::string checked_display_name(const std::string& raw) {
    const std::string name = trim(raw);
    if (name.size() > kMostNameCharacters)
        throw refused(msg::kFieldTooLong, {{"field", "name"}, {"max", std::to_string(kMostNameCharacters)}});
    return name;
}

// Stamps each of the account's open sessions as revoked, then marks every unrevoked refresh token
// of any of its sessions as revoked.
void revoke_sessions(store::Tx& tx, const std::string& user_id) {
    tx.exec("UPDATE auth_sessions SET revoked_at = ?2 WHERE user_id = ?1 AND revoked_at IS NULL", {user_id, now_iso()});
    tx.exec(
        "UPDATE refresh_tokens SET revoked = 1 WHERE revoked = 0 AND session_id IN"
        " (SELECT id FROM auth_sessions WHERE user_id = ?1)",
        {user_id});
}

// The account's set-password links that are still open stop working.
void revoke_password_links(store::Tx& tx, const std::string& user_id) {
    tx.exec("UPDATE password_links SET revoked_at = ?2 WHERE user_id = ?1 AND used_at IS NULL AND revoked_at IS NULL",
            {user_id, now_iso()});
}

// The account as the change functions need it, with the role already rebuilt by kRoleSql.
struct AccountRow {
    std::string id, email, role;
    std::optional<std::string> client;
    std::string display_name;
    bool disabled = false, has_password = false;
};

// The reverse of shape_of: buyer access reads as "buyer", quenor_global as "group", and company
// access as its company_role, or "company" when that is NULL.
constexpr const char* kRoleSql =
    "CASE u.access_type WHEN 'buyer' THEN 'buyer' WHEN 'quenor_global' THEN 'group'"
    " ELSE coalesce(u.company_role, 'company') END";

// `where` is SQL text appended after WHERE, and `key` binds to its ?1. When no row matches, the
// refusal carries `missing` and `fields`.
AccountRow load_account(store::Tx& tx, const std::string& where, const store::Value& key, const Message& missing,
                        Fields fields) {
    auto r = tx.query_one(std::string("SELECT u.id AS id, u.email AS email, ") + kRoleSql +
                              " AS role, u.client_id AS client_id, u.display_name AS display_name,"
                              " u.disabled_at IS NOT NULL AS disabled, u.password_hash IS NOT NULL AS has_password"
                              " FROM users u WHERE " +
                              where,
                          {key});
    if (!r) throw refused(missing, fields);
    return {r->text("id"),
            r->text("email"),
            r->text("role"),
            r->opt_text("client_id"),
            r->text("display_name"),
            r->integer("disabled") != 0,
            r->integer("has_password") != 0};
}

AccountRow account_by_email(store::Tx& tx, const std::string& email) {
    // Trims and lowercases the e-mail the same way add_account stores it, so a lookup matches
    // whatever case was typed. The refusal still names the e-mail as it was given.
    return load_account(tx, "u.email = ?1", lower_ascii(trim(email)), msg::kAccountNotFound, {{"email", email}});
}

AccountRow account_by_id(store::Tx& tx, const std::string& id) {
    return load_account(tx, "u.id = ?1", id, msg::kAccountIdUnknown, {});
}

// Group staff read their buyers from user_buyers, ordered by code. Every other role reads the
// single client_id, which gives zero or one code.
std::vector<std::string> buyer_codes_of(store::Tx& tx, const AccountRow& a) {
    std::vector<std::string> codes;
    const std::string sql = a.role == "group"
                                ? "SELECT b.code FROM user_buyers ub JOIN buyers b ON b.id = ub.client_id"
                                  " WHERE ub.user_id = ?1 ORDER BY b.code"
                                : "SELECT b.code FROM users u JOIN buyers b ON b.id = u.client_id WHERE u.id = ?1";
    for (const auto& r : tx.query(sql, {a.id})) codes.push_back(r.text("code"));
    return codes;
}

// "sales_erp · NLA", "group · MPO, NLA", "owner".
std::string describe(const std::string& role, const std::vector<std::string>& codes) {
    // Builds the before and after texts that change_account compares. Example: role "group" with
    // {"MPO", "NLA"} gives "group · MPO, NLA", and with no codes it is just "group".
    std::string out = role;
    for (std::size_t i = 0; i < codes.size(); ++i) out += (i == 0 ? " · " : ", ") + codes[i];
    return out;
}

// Each code must resolve to a buyer first. The std::set then sorts and drops repeats, so the same
// codes given twice or in another order describe to the same text.
std::vector<std::string> normalized_codes(store::Tx& tx, const std::vector<std::string>& codes) {
    std::set<std::string> out;
    for (const auto& c : codes) {
        buyer_id_for_code(tx, c);
        out.insert(upper_letters_and_digits(c));
    }
    return {out.begin(), out.end()};
}

// An active owner stays: the signed-in owner never disables or demotes themself, and the last
// active owner is never disabled or demoted by anyone.
void keep_an_owner(store::Tx& tx, const AccountRow& a, const ChangedBy& by) {
    // A disabled owner skips the count, so only active owners are protected. count(*) always
    // yields a row, and a count of zero means no other active owner exists.
    if (a.role == "owner" && !a.disabled) {
        const auto others = tx.query_one(
            "SELECT count(*) AS n FROM users WHERE access_type = 'company' AND company_role = 'owner' AND disabled_at "
            "IS "
            "NULL"
            " AND id <> ?1",
            {a.id});
        if (others->integer("n") == 0) throw refused(msg::kLastOwner, {{"email", a.email}});
    }
    // Runs for every role, so a signed-in account can never pass this check for itself.
    if (by.user_id && *by.user_id == a.id) throw refused(msg::kNotYourself);
}

void write_group_buyers(store::Tx& tx, const std::string& user_id, const Shape& s) {
    // Replaces the whole set of rows. A role other than group has no group_buyers, so switching
    // away from group clears these rows.
    tx.exec("DELETE FROM user_buyers WHERE user_id = ?1", {user_id});
    for (const auto& b : s.group_buyers)
        tx.exec("INSERT INTO user_buyers(user_id, client_id) VALUES (?1, ?2) ON CONFLICT DO NOTHING", {user_id, b});
}

void audit_account(store::Tx& tx, const ChangedBy& by, const std::string& action, const AccountRow& a,
                   const std::string& before, const std::string& after) {
    // Links the audit row to the account's buyer as loaded, which for a change is the buyer from
    // before it.
    record_admin_change(tx, by, {"account", action, a.client, a.email, before, after});
}

}  // namespace

const std::vector<std::string>& account_roles() {
    static const std::vector<std::string> all = {
        "buyer", "group", "owner", "shipment_facility", "inventory_manager", "sales_erp", "company"};
    return all;
}

std::string add_account(store::Tx& tx, const NewAccount& a, const ChangedBy& by) {
    // The e-mail is normalised before the duplicate check, so "A@x" and "a@x " count as one
    // address.
    const std::string email = lower_ascii(trim(a.email));
    if (!plausible_email(email)) throw refused(msg::kEmailInvalid, {{"email", trim(a.email)}});
    const Shape s = shape_of(tx, a.role, a.buyer_codes);
    const std::string name = checked_display_name(a.display_name);
    // The shape and name are checked before this lookup, so a bad role or name is refused before a
    // taken e-mail is.
    if (tx.query_one("SELECT 1 FROM users WHERE email = ?1", {email}))
        throw refused(msg::kEmailTaken, {{"email", email}});
    const std::string id = crypto::uuid_v4();
    const std::string now = now_iso();
    tx.exec(
        "INSERT INTO users(id, email, password_hash, display_name, access_type, company_role, client_id, "
        "email_confirmed_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
        {id, email, store::nullable(a.password_hash), name, s.access, store::opt(s.company_role), store::opt(s.client),
         a.confirmed ? store::Value(now) : store::Value(nullptr), now});
    write_group_buyers(tx, id, s);
    // has_password follows from a non-empty hash, matching NewAccount, where an empty string means
    // no password yet.
    const AccountRow row{id, email, a.role, s.client, name, false, !a.password_hash.empty()};
    audit_account(tx, by, "account_added", row, "", describe(a.role, normalized_codes(tx, a.buyer_codes)));
    return id;
}

void change_account(store::Tx& tx, const std::string& user_id, const AccountChange& c, const ChangedBy& by) {
    // The before text comes from stored columns and the after text from the request. Only a
    // difference between them changes the role or buyers, ends sign-ins and writes an audit row.
    const AccountRow a = account_by_id(tx, user_id);
    const Shape s = shape_of(tx, c.role, c.buyer_codes);
    const std::string name = checked_display_name(c.display_name);
    const std::string before = describe(a.role, buyer_codes_of(tx, a));
    const std::string after = describe(c.role, normalized_codes(tx, c.buyer_codes));
    if (before != after) {
        // The owner check runs on a role change, or when the signed-in account edits its own
        // buyers. Changing only another account's buyers within the same role skips it.
        if (c.role != a.role || (by.user_id && *by.user_id == a.id)) keep_an_owner(tx, a, by);
        tx.exec("UPDATE users SET access_type = ?2, company_role = ?3, client_id = ?4, updated_at = ?5 WHERE id = ?1",
                {a.id, s.access, store::opt(s.company_role), store::opt(s.client), now_iso()});
        // Only group staff keep a last choice of buyer.
        if (s.access != "quenor_global") tx.exec("UPDATE users SET last_client_id = NULL WHERE id = ?1", {a.id});
        write_group_buyers(tx, a.id, s);
        // Ends the account's sessions so its next call signs in again under the new role and
        // buyers.
        revoke_sessions(tx, a.id);
        audit_account(tx, by, c.role != a.role ? "role_changed" : "buyers_changed", a, before, after);
    }
    // Compared against the stored name, so a name change writes its own audit row, separate from
    // any role or buyer change.
    if (name != a.display_name) {
        tx.exec("UPDATE users SET display_name = ?2, updated_at = ?3 WHERE id = ?1", {a.id, name, now_iso()});
        audit_account(tx, by, "name_changed", a, a.display_name, name);
    }
}

void set_password_of(store::Tx& tx, const std::string& user_id, const std::string& password_hash, const ChangedBy& by) {
    const AccountRow a = account_by_id(tx, user_id);
    // Also ends open sessions and unused set-password links. The audit row leaves before and after
    // empty, so no hash reaches the audit.
    tx.exec("UPDATE users SET password_hash = ?2, updated_at = ?3 WHERE id = ?1", {a.id, password_hash, now_iso()});
    revoke_sessions(tx, a.id);
    revoke_password_links(tx, a.id);
    audit_account(tx, by, "password_set", a, "", "");
}

void set_password(store::Tx& tx, const std::string& email, const std::string& password_hash, const ChangedBy& by) {
    set_password_of(tx, account_by_email(tx, email).id, password_hash, by);
}

void disable_account_of(store::Tx& tx, const std::string& user_id, const ChangedBy& by) {
    const AccountRow a = account_by_id(tx, user_id);
    // This check comes before the already-disabled return, so disabling the last owner or one's
    // own account is refused even when nothing would change.
    keep_an_owner(tx, a, by);
    if (a.disabled) return;
    tx.exec("UPDATE users SET disabled_at = ?2, updated_at = ?2 WHERE id = ?1", {a.id, now_iso()});
    revoke_sessions(tx, a.id);
    revoke_password_links(tx, a.id);
    audit_account(tx, by, "account_disabled", a, "", "");
}

void disable_account(store::Tx& tx, const std::string& email, const ChangedBy& by) {
    disable_account_of(tx, account_by_email(tx, email).id, by);
}

void enable_account_of(store::Tx& tx, const std::string& user_id, const ChangedBy& by) {
    const AccountRow a = account_by_id(tx, user_id);
    // Enabling an enabled account writes nothing and is not audited. Enabling ends no sessions and
    // runs no owner check.
    if (!a.disabled) return;
    tx.exec("UPDATE users SET disabled_at = NULL, updated_at = ?2 WHERE id = ?1", {a.id, now_iso()});
    audit_account(tx, by, "account_enabled", a, "", "");
}

void enable_account(store::Tx& tx, const std::string& email, const ChangedBy& by) {
    enable_account_of(tx, account_by_email(tx, email).id, by);
}

void check_password_strength(const std::string& password) {
    // Both limits count bytes of the given text.
    if (password.size() < 8) throw refused(msg::kPasswordTooShort);
    if (password.size() > 1024) throw refused(msg::kPasswordTooLong);
}

std::vector<AccountEntry> list_accounts(store::Tx& tx, const std::string& search) {
    // Loads all buyers and group links once, so the per-account loop below runs no queries of its
    // own.
    std::map<std::string, std::pair<std::string, std::string>> buyers;  // id -> code, name
    for (const auto& r : tx.query("SELECT id, code, name FROM buyers"))
        buyers[r.text("id")] = {r.text("code"), r.text("name")};
    std::map<std::string, std::vector<std::string>> group_buyers;  // user id -> buyer ids
    for (const auto& r : tx.query("SELECT user_id, client_id FROM user_buyers"))
        group_buyers[r.text("user_id")].push_back(r.text("client_id"));

    const std::string needle = lower_ascii(trim(search));
    std::vector<AccountEntry> out;
    for (const auto& r :
         tx.query(std::string("SELECT u.id AS id, u.email AS email, u.display_name AS display_name, ") + kRoleSql +
                  " AS role, u.client_id AS client_id, u.disabled_at AS disabled_at,"
                  " u.password_hash IS NULL AS no_password, u.last_sign_in_at AS last_sign_in_at,"
                  " u.created_at AS created_at FROM users u ORDER BY u.email")) {
        AccountEntry e{r.text("id"), r.text("email"), r.text("display_name"),        r.text("role"),
                       {},           "active",        r.opt_text("last_sign_in_at"), r.text("created_at")};
        // A disabled account shows as "disabled" even when it also has no password.
        if (!r.is_null("disabled_at"))
            e.state = "disabled";
        else if (r.integer("no_password") != 0)
            e.state = "no_password";
        std::vector<std::string> ids = e.role == "group" ? group_buyers[e.id] : std::vector<std::string>{};
        if (e.role != "group" && !r.is_null("client_id")) ids.push_back(r.text("client_id"));
        // Fields are joined with newlines so a match does not run from one field into the next.
        // Buyer codes and names are added below.
        std::string haystack = lower_ascii(e.email + "\n" + e.display_name + "\n" + e.role + "\n" + e.state);
        for (const auto& id : ids) {
            e.buyer_codes.push_back(buyers[id].first);
            haystack += "\n" + lower_ascii(buyers[id].first + "\n" + buyers[id].second);
        }
        std::sort(e.buyer_codes.begin(), e.buyer_codes.end());
        // Underscores become spaces in both the text and the needle, so searching "sales erp" or
        // "sales_erp" finds the role sales_erp.
        std::replace(haystack.begin(), haystack.end(), '_', ' ');
        std::string spaced = needle;
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        if (spaced.empty() || haystack.find(spaced) != std::string::npos) out.push_back(std::move(e));
    }
    return out;
}

AccountEntry account_entry(store::Tx& tx, const std::string& user_id) {
    const AccountRow a = account_by_id(tx, user_id);
    // Searching by the account's own e-mail gives the entry exactly as the list builds it. Other
    // accounts whose fields hold that text can match too, hence the id check.
    for (auto& e : list_accounts(tx, a.email))
        if (e.id == a.id) return e;
    throw refused(msg::kAccountIdUnknown);
}

}  // namespace quenor::domain
