/*
 * Validates and stores buyers and locations inside the caller's store::Tx, and builds the console
 * listings. Each public change first normalises its raw input through the checked_* helpers, which
 * throw a refused() message at the first bad field, then runs its SQL and writes one audit entry.
 * Locations are read into LocationRow so an edit can compare before and after, and describe()
 * turns a row into audit text. The name check, the single default per buyer and the in-use test
 * are shared helpers, so adding, editing, retiring, deleting and listing all apply the same rules.
 */
#include "domain/identity/buyers_locations.hpp"

#include <algorithm>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "domain/identity/account_messages.hpp"
#include "domain/identity/origins.hpp"

namespace quenor::domain {

namespace {

// Checked with std::string::size, so the limit is in bytes: a 121-byte name is refused even when
// it has fewer characters.
constexpr std::size_t kMostNameCharacters = 120;

// A name as it is kept: trimmed, required, at most 120 characters.
std::string checked_name(const std::string& raw, const Message& missing, const char* field) {
    // Trimming comes before both checks, so an all-blank name counts as missing and surrounding
    // blanks never count toward the limit.
    const std::string name = trim(raw);
    if (name.empty()) throw refused(missing);
    if (name.size() > kMostNameCharacters)
        throw refused(msg::kFieldTooLong, {{"field", field}, {"max", std::to_string(kMostNameCharacters)}});
    return name;
}

// An absent or blank address yields none rather than an error, which is how rename_buyer clears a
// stored e-mail. A given address is trimmed and lower-cased before the test, but the refusal
// quotes it as typed.
std::optional<std::string> checked_buyer_email(const std::optional<std::string>& raw) {
    if (!raw || trim(*raw).empty()) return std::nullopt;
    const std::string email = lower_ascii(trim(*raw));
    if (!plausible_email(email)) throw refused(msg::kBuyerEmailInvalid, {{"email", *raw}});
    return email;
}

// Where a site is: Canada or an origin country, spelled as the origin table spells it; none is allowed.
std::optional<std::string> checked_site_country(const std::optional<std::string>& raw) {
    if (!raw || trim(*raw).empty()) return std::nullopt;
    // Canada is accepted alongside the origin table without being in it, and it is matched through
    // the same page_compare_key that find_origin uses.
    if (page_compare_key(*raw) == "canada") return std::string("Canada");
    if (const Origin* o = find_origin(*raw)) return std::string(o->name);
    throw refused(msg::kLocationOriginUnknown, {{"origin", trim(*raw)}});
}

std::string checked_type(const std::string& raw) {
    // " Warehouse " is stored as "warehouse"; the refusal quotes the trimmed input in its original
    // case.
    const std::string type = lower_ascii(trim(raw));
    const auto& types = location_types();
    if (std::find(types.begin(), types.end(), type) == types.end())
        throw refused(msg::kLocationTypeUnknown, {{"type", trim(raw)}});
    return type;
}

// Two active locations of one buyer (or of the company) never share a name.
void check_name_free(store::Tx& tx, const std::string& name, const std::optional<std::string>& client,
                     const std::string& except_id = "") {
    // Only active rows block a name, compared lower-cased, and a null client_id compares as '' so
    // company sites form their own group. Example: with an active "Main" for buyer A, "main" is
    // refused for A but allowed for buyer B or for a company site. except_id lets an edit or a
    // restore keep the row's own name.
    if (tx.query_one("SELECT 1 FROM locations WHERE active = 1 AND lower(name) = ?1 AND coalesce(client_id, '') = ?2"
                     " AND id <> ?3",
                     {lower_ascii(name), client.value_or(""), except_id}))
        throw refused(msg::kLocationNameTaken, {{"name", name}});
}

// add_location fills this from input, and edit_location copies a loaded row to build its after
// state.
struct LocationRow {
    std::string id, name, type;
    std::optional<std::string> client_id, origin;
    bool is_default = false, active = true;
};

// Every edit, retire and delete starts here, so an unknown id is refused before anything is
// written.
LocationRow load_location(store::Tx& tx, const std::string& id) {
    auto r = tx.query_one(
        "SELECT id, name, type, client_id, origin_country, is_default, active FROM locations WHERE id = ?1", {id});
    if (!r) throw refused(msg::kLocationNotFound);
    return {r->text("id"),
            r->text("name"),
            r->text("type"),
            r->opt_text("client_id"),
            r->opt_text("origin_country"),
            r->integer("is_default") != 0,
            r->integer("active") != 0};
}

// Every stock movement belongs to a stock item at its location, so the items tell for the movements too.
constexpr const char* kInUseSql =
    "EXISTS (SELECT 1 FROM stock_items WHERE location_id = {id})"
    " OR EXISTS (SELECT 1 FROM shipments WHERE from_location_id = {id})"
    " OR EXISTS (SELECT 1 FROM fabric_rolls WHERE location_id = {id})";

// The in-use test as SQL over the location id expression `id`.
std::string in_use_sql(const std::string& id) {
    std::string sql = kInUseSql;
    // The replacement is spliced in as SQL text: in_use passes the parameter "?1" and
    // list_locations the column "l.id", so both evaluate the same three EXISTS tests.
    for (std::size_t at; (at = sql.find("{id}")) != std::string::npos;) sql.replace(at, 4, id);
    return sql;
}

bool in_use(store::Tx& tx, const std::string& id) {
    // The SELECT has no FROM clause, so it returns exactly one row and the dereference always has
    // a row to read.
    return tx.query_one("SELECT CASE WHEN " + in_use_sql("?1") + " THEN 1 ELSE 0 END AS used", {id})->integer("used") ==
           1;
}

std::optional<std::string> code_of(store::Tx& tx, const std::optional<std::string>& client_id) {
    if (!client_id) return std::nullopt;
    auto r = tx.query_one("SELECT code FROM buyers WHERE id = ?1", {*client_id});
    // A missing buyer row or code gives none, and describe() then prints "company".
    return r ? r->opt_text("code") : std::nullopt;
}

// "warehouse · NLA · Canada · default" for the audit.
std::string describe(store::Tx& tx, const LocationRow& l) {
    // The name and active state are not part of this text, which is why edit_location prefixes the
    // name itself. Example: a retail_store with no buyer, origin or default gives "retail_store ·
    // company".
    std::string out = l.type + " · " + code_of(tx, l.client_id).value_or("company");
    if (l.origin) out += " · " + *l.origin;
    if (l.is_default) out += " · default";
    return out;
}

void audit_location(store::Tx& tx, const ChangedBy& by, const std::string& action, const LocationRow& before,
                    const LocationRow& after, const std::string& before_text, const std::string& after_text) {
    // The buyer comes from the after row, falling back to the before row, so a location moved to
    // the company is still filed under the buyer it left.
    record_admin_change(tx, by,
                        {"location", action, after.client_id ? after.client_id : before.client_id, after.name,
                         before_text, after_text});
}

// Makes `id` the one default of its buyer (or of the company).
void make_default_location(store::Tx& tx, const std::string& id, const std::optional<std::string>& client) {
    // Other rows of the same group, retired ones included, are cleared, and only then is id set,
    // so the group ends with this one row as its default. Groups use the same coalesce(client_id,
    // '') key as check_name_free.
    tx.exec("UPDATE locations SET is_default = 0 WHERE coalesce(client_id, '') = ?1 AND id <> ?2",
            {client.value_or(""), id});
    tx.exec("UPDATE locations SET is_default = 1 WHERE id = ?1", {id});
}

}  // namespace

const std::vector<std::string>& location_types() {
    static const std::vector<std::string> all = {"warehouse", "shipping_facility", "retail_store", "online_fulfilment",
                                                 "fabric_store"};
    return all;
}

bool plausible_email(const std::string& e) {
    const auto at = e.find('@');
    return at != std::string::npos && at > 0 && e.find('@', at + 1) == std::string::npos &&
           e.find('.', at) != std::string::npos && e.back() != '.' && e.find(' ') == std::string::npos &&
           !has_control_character(e) && e.size() <= 254;
}

std::string buyer_id_for_code(store::Tx& tx, const std::string& code) {
    // The input goes through the same upper_letters_and_digits normalisation that add_buyer
    // stores, so a lookup matches however the code was typed; the refusal shows the trimmed input
    // instead.
    auto r = tx.query_one("SELECT id FROM buyers WHERE code = ?1", {upper_letters_and_digits(code)});
    if (!r) throw refused(msg::kBuyerCodeUnknown, {{"code", trim(code)}});
    return r->text("id");
}

std::string add_buyer(store::Tx& tx, const std::string& code_raw, const std::string& name_raw,
                      const std::optional<std::string>& email_raw, const ChangedBy& by) {
    const std::string code = upper_letters_and_digits(code_raw);
    // The length is measured after normalisation.
    if (code.empty() || code.size() > 12) throw refused(msg::kBuyerCodeForm, {{"code", trim(code_raw)}});
    const std::string name = checked_name(name_raw, msg::kBuyerNameRequired, "buyer name");
    const auto email = checked_buyer_email(email_raw);
    if (tx.query_one("SELECT 1 FROM buyers WHERE code = ?1", {code}))
        throw refused(msg::kBuyerCodeTaken, {{"code", code}});
    const std::string id = crypto::uuid_v4();
    tx.exec("INSERT INTO buyers(id, code, name, buyer_email, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
            {id, code, name, store::opt(email), now_iso()});
    // The after text is the name plus " · " and the e-mail when there is one, the same joined form
    // rename_buyer compares.
    record_admin_change(tx, by, {"buyer", "buyer_added", id, code, "", name + (email ? " · " + *email : "")});
    return id;
}

void rename_buyer(store::Tx& tx, const std::string& code, const std::string& name_raw,
                  const std::optional<std::string>& email_raw, const ChangedBy& by) {
    const std::string id = buyer_id_for_code(tx, code);
    const std::string name = checked_name(name_raw, msg::kBuyerNameRequired, "buyer name");
    const auto email = checked_buyer_email(email_raw);
    auto old = tx.query_one("SELECT code, name, buyer_email FROM buyers WHERE id = ?1", {id});
    // The row exists because buyer_id_for_code has just found it in this transaction.
    const std::string before =
        old->text("name") + (old->opt_text("buyer_email") ? " · " + old->text("buyer_email") : "");
    const std::string after = name + (email ? " · " + *email : "");
    // Name and e-mail are compared in their joined form, so an unchanged pair writes nothing and
    // records no audit entry.
    if (before == after) return;
    tx.exec("UPDATE buyers SET name = ?2, buyer_email = ?3 WHERE id = ?1", {id, name, store::opt(email)});
    record_admin_change(tx, by, {"buyer", "buyer_renamed", id, old->text("code"), before, after});
}

std::string add_location(store::Tx& tx, const std::string& name_raw, const std::string& type_raw,
                         const std::optional<std::string>& buyer_code, const std::optional<std::string>& origin_raw,
                         bool make_default, const ChangedBy& by) {
    LocationRow l;
    l.name = checked_name(name_raw, msg::kLocationNameRequired, "location name");
    l.type = checked_type(type_raw);
    // A blank buyer code means a company site, the same as giving none.
    if (buyer_code && !trim(*buyer_code).empty()) l.client_id = buyer_id_for_code(tx, *buyer_code);
    l.origin = checked_site_country(origin_raw);
    l.is_default = make_default;
    check_name_free(tx, l.name, l.client_id);
    l.id = crypto::uuid_v4();
    // The row is inserted with is_default 0 and then promoted by make_default_location, so asking
    // for a default also clears the previous default of that buyer or of the company.
    tx.exec(
        "INSERT INTO locations(id, client_id, name, type, origin_country, is_default, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)",
        {l.id, store::opt(l.client_id), l.name, l.type, store::opt(l.origin), now_iso()});
    if (make_default) make_default_location(tx, l.id, l.client_id);
    // before and after are the same row here; the empty before text marks a creation.
    audit_location(tx, by, "location_added", l, l, "", describe(tx, l));
    return l.id;
}

void edit_location(store::Tx& tx, const std::string& id, const LocationEdit& edit, const ChangedBy& by) {
    const LocationRow before = load_location(tx, id);
    LocationRow after = before;
    after.name = checked_name(edit.name, msg::kLocationNameRequired, "location name");
    after.type = checked_type(edit.type);
    // The buyer is reset before the edit is read, so an absent or blank buyer_code moves the
    // location to the company rather than keeping its buyer.
    after.client_id = std::nullopt;
    if (edit.buyer_code && !trim(*edit.buyer_code).empty()) after.client_id = buyer_id_for_code(tx, *edit.buyer_code);
    after.origin = checked_site_country(edit.origin);
    after.is_default = edit.make_default;
    const bool buyer_changes = after.client_id != before.client_id;
    // A location holding stock, shipments or fabric rolls keeps its buyer, but its other fields
    // may still change.
    if (buyer_changes && in_use(tx, id)) throw refused(msg::kLocationBuyerInUse, {{"name", before.name}});
    // The default stays the default of its buyer until another location takes its place.
    if (before.is_default && (!after.is_default || buyer_changes))
        throw refused(msg::kLocationDefaultRetire, {{"name", before.name}});
    // Together with set_location_retired refusing to retire a default, this keeps these paths from
    // making a retired location the default.
    if (after.is_default && !before.active) throw refused(msg::kLocationRetiredDefault);
    // A retired row is not checked here; set_location_retired checks the name again when the row
    // is restored.
    if (before.active) check_name_free(tx, after.name, after.client_id, id);
    // is_default is not written here; make_default_location sets it below, and only when the row
    // was not already the default.
    tx.exec("UPDATE locations SET name = ?2, type = ?3, client_id = ?4, origin_country = ?5 WHERE id = ?1",
            {id, after.name, after.type, store::opt(after.client_id), store::opt(after.origin)});
    if (after.is_default && !before.is_default) make_default_location(tx, id, after.client_id);
    // The name is joined to describe() so that a rename alone still produces an audit entry; when
    // nothing shown changed, no entry is written.
    const std::string was = before.name + " · " + describe(tx, before), now = after.name + " · " + describe(tx, after);
    if (was != now) audit_location(tx, by, "location_changed", before, after, was, now);
}

void set_location_retired(store::Tx& tx, const std::string& id, bool retired, const ChangedBy& by) {
    const LocationRow l = load_location(tx, id);
    // Asking for the state the row already has is a silent no-op with no audit entry.
    if (l.active == !retired) return;
    if (retired && l.is_default) throw refused(msg::kLocationDefaultRetire, {{"name", l.name}});
    // The name is checked again because another active location may have taken it while this one
    // was retired.
    if (!retired) check_name_free(tx, l.name, l.client_id, id);
    tx.exec("UPDATE locations SET active = ?2 WHERE id = ?1", {id, std::int64_t{retired ? 0 : 1}});
    // The before text holds the description and the after text is empty in both directions; only
    // the action tells a retire from a restore.
    audit_location(tx, by, retired ? "location_retired" : "location_restored", l, l, describe(tx, l), "");
}

void delete_location(store::Tx& tx, const std::string& id, const ChangedBy& by) {
    const LocationRow l = load_location(tx, id);
    // The in-use test runs before the default test, so a default that is also in use reports
    // kLocationInUse.
    if (in_use(tx, id)) throw refused(msg::kLocationInUse, {{"name", l.name}});
    if (l.is_default) throw refused(msg::kLocationDefaultRetire, {{"name", l.name}});
    const std::string was = describe(tx, l);
    tx.exec("DELETE FROM locations WHERE id = ?1", {id});
    audit_location(tx, by, "location_deleted", l, l, was, "");
}

std::vector<BuyerEntry> list_buyers(store::Tx& tx) {
    std::vector<BuyerEntry> out;
    // accounts counts each user once even when it is linked both by client_id and through
    // user_buyers; locations counts only active rows, and styles counts all rows.
    for (const auto& r : tx.query(
             "SELECT b.id AS id, b.code AS code, b.name AS name, b.buyer_email AS email, b.created_at AS created_at,"
             " (SELECT count(*) FROM users u WHERE u.client_id = b.id"
             "   OR EXISTS (SELECT 1 FROM user_buyers ub WHERE ub.user_id = u.id AND ub.client_id = b.id)) AS accounts,"
             " (SELECT count(*) FROM locations l WHERE l.client_id = b.id AND l.active = 1) AS locations,"
             " (SELECT count(*) FROM styles s WHERE s.client_id = b.id) AS styles"
             " FROM buyers b ORDER BY b.code"))
        out.push_back({r.text("id"), r.text("code"), r.text("name"), r.opt_text("email"), r.integer("accounts"),
                       r.integer("locations"), r.integer("styles"), r.text("created_at")});
    return out;
}

std::vector<LocationEntry> list_locations(store::Tx& tx) {
    std::vector<LocationEntry> out;
    // in_use uses the same EXISTS tests that delete_location refuses on, so the flag shown matches
    // what a delete would do; l.id is the last sort key so that equal names keep a fixed order.
    for (const auto& r :
         tx.query("SELECT l.id AS id, l.name AS name, l.type AS type, b.code AS buyer_code, b.name AS buyer_name,"
                  " l.origin_country AS origin, l.is_default AS is_default, l.active AS active,"
                  " CASE WHEN " +
                  in_use_sql("l.id") +
                  " THEN 1 ELSE 0 END AS in_use"
                  " FROM locations l LEFT JOIN buyers b ON b.id = l.client_id"
                  " ORDER BY CASE WHEN b.code IS NULL THEN 0 ELSE 1 END, b.code, l.active DESC, l.name, l.id"))
        out.push_back({r.text("id"), r.text("name"), r.text("type"), r.opt_text("buyer_code"), r.opt_text("buyer_name"),
                       r.opt_text("origin"), r.integer("is_default") != 0, r.integer("active") != 0,
                       r.integer("in_use") != 0});
    return out;
}

}  // namespace quenor::domain
