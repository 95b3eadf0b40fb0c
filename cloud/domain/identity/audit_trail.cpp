/*
 * Builds the console's audit list from six SQL sources, each projecting its own table onto one set
 * of column names. For each source the filter appends AND conditions to its WHERE clause. Each
 * source is read newest first, with only as many rows as the requested page could need. The rows
 * are merged and sorted by time, the page is cut out, and then user and buyer ids are replaced by
 * e-mails and codes, each looked up once per page.
 */
#include "domain/identity/audit_trail.hpp"

#include <algorithm>
#include <map>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "domain/identity/account_messages.hpp"

namespace quenor::domain {

namespace {

// One kind of audited record: a SELECT of the columns every source answers (at, kind, action,
// user_id, client_id, subject, before_text, after_text, note) whose WHERE clause the filter extends.
struct Source {
    // The kind filter skips a source whose list lacks the requested kind.
    std::vector<std::string> kinds;  // the kinds it yields
    std::string select;              // ends with a WHERE clause
    std::string time;                // its time column
    std::string user;                // who made the change
    std::string kind;                // its kind, as SQL
    std::string order;               // newest first: its time, then the order it was written in
};

// Each source's `kind` field repeats the SQL of its kind column, so the filter tests the same
// value the row shows. The stock source rebuilds the before quantity as after minus change, e.g.
// after 7 and change -2 give before 9. Fabric quantities come out as stored integers and are
// converted after reading.
const std::vector<Source>& sources() {
    static const std::vector<Source> all = {
        {{"account", "buyer", "location", "registry"},
         "SELECT a.created_at AS at, a.kind AS kind, a.action AS action, a.user_id AS user_id, a.client_id AS "
         "client_id,"
         " a.subject AS subject, a.before_text AS before_text, a.after_text AS after_text, '' AS note"
         " FROM admin_changes a WHERE 1 = 1",
         "a.created_at",
         "a.user_id",
         "a.kind",
         "a.created_at DESC, a.id DESC"},
        {{"correction", "delete"},
         "SELECT mc.created_at AS at, CASE WHEN mc.kind = 'draft_line_removed' THEN 'delete' ELSE 'correction' END AS "
         "kind,"
         " mc.kind AS action, mc.user_id AS user_id, s.client_id AS client_id,"
         " coalesce(s.reference, s.origin_country || ' draft') AS subject, CAST(mc.expected_before AS TEXT) AS "
         "before_text,"
         " CAST(mc.expected_after AS TEXT) AS after_text, mc.barcode AS note"
         " FROM manifest_corrections mc JOIN shipments s ON s.id = mc.shipment_id WHERE 1 = 1",
         "mc.created_at",
         "mc.user_id",
         "CASE WHEN mc.kind = 'draft_line_removed' THEN 'delete' ELSE 'correction' END",
         "mc.created_at DESC, mc.id DESC"},
        {{"correction", "delete"},
         "SELECT cc.created_at AS at, CASE WHEN cc.via = 'delete' THEN 'delete' ELSE 'correction' END AS kind,"
         " CASE WHEN cc.via = 'delete' THEN 'colour_deleted' ELSE 'colour_renamed' END AS action, cc.user_id AS "
         "user_id,"
         " st.client_id AS client_id,"
         " st.style_code || ' · ' || st.origin_country || ' · slot ' || CAST(cs.slot AS TEXT) AS subject,"
         " cc.old_colour AS before_text, coalesce(cc.new_colour, '') AS after_text, '' AS note"
         " FROM colour_changes cc JOIN colour_slots cs ON cs.id = cc.colour_slot_id JOIN styles st ON st.id = "
         "cs.style_id"
         " WHERE cc.via IN ('rename', 'rename_command', 'delete')",
         "cc.created_at",
         "cc.user_id",
         "CASE WHEN cc.via = 'delete' THEN 'delete' ELSE 'correction' END",
         "cc.created_at DESC, cc.id DESC"},
        {{"stock_adjustment", "delete"},
         "SELECT m.scanned_at AS at, CASE WHEN m.operation = 'stock_delete' THEN 'delete' ELSE 'stock_adjustment' END "
         "AS kind,"
         " m.operation AS action, m.user_id AS user_id, m.client_id AS client_id, m.barcode AS subject,"
         " CAST(m.quantity_after - m.quantity_change AS TEXT) AS before_text, CAST(m.quantity_after AS TEXT) AS "
         "after_text,"
         " coalesce(l.name, '') || ' · ' || coalesce(m.reason, '') AS note"
         " FROM stock_movements m LEFT JOIN locations l ON l.id = m.location_id"
         " WHERE m.operation IN ('stock_adjustment', 'stock_delete')",
         "m.scanned_at",
         "m.user_id",
         "CASE WHEN m.operation = 'stock_delete' THEN 'delete' ELSE 'stock_adjustment' END",
         "m.scanned_at DESC, m.seq DESC"},
        {{"stock_adjustment"},
         "SELECT f.created_at AS at, 'stock_adjustment' AS kind, 'fabric_quantity_correction' AS action,"
         " f.user_id AS user_id, CAST(NULL AS TEXT) AS client_id, r.barcode AS subject,"
         " CAST(f.qty_before AS TEXT) AS before_text, CAST(f.qty_after AS TEXT) AS after_text,"
         " coalesce(f.reason, '') AS note"
         " FROM fabric_movements f JOIN fabric_rolls r ON r.id = f.roll_id WHERE f.movement_type = "
         "'quantity_correction'",
         "f.created_at",
         "f.user_id",
         "'stock_adjustment'",
         "f.created_at DESC, f.seq DESC"},
        {{"close"},
         "SELECT s.closed_at AS at, 'close' AS kind, 'shipment_closed' AS action, s.closed_by AS user_id,"
         " s.client_id AS client_id, coalesce(s.reference, '') AS subject,"
         " CAST(coalesce(s.closed_expected, 0) AS TEXT) AS before_text,"
         " CAST(coalesce(s.closed_received, 0) AS TEXT) AS after_text,"
         " CAST(coalesce(s.closed_missing, 0) AS TEXT) || ' missing · ' || CAST(coalesce(s.closed_extra, 0) AS TEXT)"
         " || ' extra' AS note"
         " FROM shipments s WHERE s.closed_at IS NOT NULL",
         "s.closed_at",
         "s.closed_by",
         "'close'",
         "s.closed_at DESC, s.id DESC"},
    };
    return all;
}

std::optional<std::string> checked_time(const std::optional<std::string>& t, const char* field) {
    // No time given means no bound. A time that epoch_ms_from_iso cannot read is refused with the
    // field named.
    if (!t) return std::nullopt;
    if (!epoch_ms_from_iso(*t)) throw refused(msg::kAuditTime, {{"field", field}});
    return t;
}

// Millionths of a metre or yard as a decimal: 12500000 -> "12.5".
std::string from_millionths(const std::string& text) {
    long long micro = 0;
    try {
        // Text that is not a number is returned unchanged.
        micro = std::stoll(text);
    } catch (...) {
        return text;
    }
    // Adding 1000000 and dropping the leading 1 pads the fraction to six digits. Example: 1250
    // gives whole "0" and fraction "001250", trimmed to "00125", so "0.00125". 3000000 gives "3"
    // with no point.
    std::string whole = std::to_string(micro / 1000000), frac = std::to_string(1000000 + micro % 1000000).substr(1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return frac.empty() ? whole : whole + "." + frac;
}

}  // namespace

const std::vector<std::string>& audit_kinds() {
    static const std::vector<std::string> all = {"account",    "buyer",  "location",         "registry",
                                                 "correction", "delete", "stock_adjustment", "close"};
    return all;
}

AuditPage audit_trail(store::Tx& tx, const AuditFilter& f) {
    if (f.kind && std::find(audit_kinds().begin(), audit_kinds().end(), *f.kind) == audit_kinds().end())
        throw refused(msg::kAuditKindUnknown, {{"kind", *f.kind}});
    const auto from = checked_time(f.from, "from time");
    const auto to = checked_time(f.to, "to time");
    // Example: a limit of 0 becomes 1 and 1000 becomes 500, and a negative offset becomes 0.
    const std::int64_t limit = std::clamp<std::int64_t>(f.limit, 1, 500);
    const std::int64_t offset = std::max<std::int64_t>(f.offset, 0);
    // Each source gives its newest rows that could be on this page; the page is cut from all of them.
    const std::int64_t wanted = offset + limit + 1;

    std::vector<AuditEntry> rows;
    for (const Source& s : sources()) {
        if (f.kind && std::find(s.kinds.begin(), s.kinds.end(), *f.kind) == s.kinds.end()) continue;
        std::string sql = s.select;
        std::vector<store::Value> params;
        // Each condition's placeholder number is the parameter count after pushing its value.
        // Example: kind then user become ?1 and ?2, and the LIMIT placeholder becomes ?3.
        auto add = [&](const std::string& condition, store::Value v) {
            params.push_back(std::move(v));
            sql += " AND " + condition + " ?" + std::to_string(params.size());
        };
        if (f.kind && s.kinds.size() > 1) add(s.kind + " =", *f.kind);
        if (f.user_id) add(s.user + " =", *f.user_id);
        if (from) add(s.time + " >=", *from);
        if (to) add(s.time + " <", *to);
        params.push_back(wanted);
        sql += " ORDER BY " + s.order + " LIMIT ?" + std::to_string(params.size());
        for (const auto& r : tx.query(sql, params)) {
            AuditEntry e;
            e.at = r.text("at");
            e.kind = r.text("kind");
            e.action = r.text("action");
            // Holds the user id for now. It is swapped for the e-mail after the page is cut, so
            // lookups run only for shown rows.
            e.by_email = r.opt_text("user_id");  // the id for now; names below
            e.buyer_code = r.opt_text("client_id");
            e.subject = r.text("subject");
            e.before = r.text("before_text");
            e.after = r.text("after_text");
            e.note = r.text("note");
            if (e.action == "fabric_quantity_correction")
                e.before = from_millionths(e.before), e.after = from_millionths(e.after);
            rows.push_back(std::move(e));
        }
    }
    // Compares the `at` text, which orders by time as long as every source writes times in one
    // format. Equal times keep source order, then each source's own order.
    std::stable_sort(rows.begin(), rows.end(), [](const AuditEntry& a, const AuditEntry& b) { return a.at > b.at; });

    AuditPage page;
    // More exists when the merged rows reach past the page's end. Example: 101 rows with offset 0
    // and limit 100 set it.
    page.more = static_cast<std::int64_t>(rows.size()) > offset + limit;
    if (static_cast<std::int64_t>(rows.size()) > offset)
        page.rows.assign(rows.begin() + offset, rows.begin() + std::min<std::int64_t>(rows.size(), offset + limit));

    // Who and for which buyer, by name.
    std::map<std::string, std::pair<std::string, std::string>> users, buyers;
    for (auto& e : page.rows) {
        if (e.by_email) {
            const std::string id = *e.by_email;
            if (!users.count(id)) {
                auto u = tx.query_one("SELECT email, display_name FROM users WHERE id = ?1", {id});
                // An id with no matching user shows as the id itself with an empty name. Buyers
                // below fall back the same way.
                users[id] = u ? std::pair{u->text("email"), u->text("display_name")} : std::pair{id, std::string()};
            }
            e.by_email = users[id].first;
            e.by_name = users[id].second;
        }
        if (e.buyer_code) {
            const std::string id = *e.buyer_code;
            if (!buyers.count(id)) {
                auto b = tx.query_one("SELECT code, name FROM buyers WHERE id = ?1", {id});
                buyers[id] = b ? std::pair{b->text("code"), b->text("name")} : std::pair{id, std::string()};
            }
            e.buyer_code = buyers[id].first;
            e.buyer_name = buyers[id].second;
        }
    }
    return page;
}

}  // namespace quenor::domain
