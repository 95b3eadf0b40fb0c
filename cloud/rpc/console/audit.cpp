// The console's audit list: who changed what and when, filtered by kind, person and time, newest
// first, a page at a time; with the people who may be named in the filter.
#include "domain/identity/audit_trail.hpp"
#include "rpc/console/console_functions.hpp"

namespace quenor::rpc {

namespace {

// Builds the read-only audit call for owners, with no buyer scope. The handler turns the six
// parameters into one filter and asks the domain for a page. It then adds the two lists the
// console needs for its filter controls.
Function audit() {
    return {
        "quenor_console_audit",
        {{"p_kind", Type::Text, nullptr, false, 40},
         {"p_user_id", Type::Id},
         {"p_from", Type::Text, nullptr, false, 40},
         {"p_to", Type::Text, nullptr, false, 40},
         {"p_offset", Type::Integer, 0},
         {"p_limit", Type::Integer, 100}},
        ans::object({{"rows", ans::list(ans::object({{"at", ans::text},
                                                     {"kind", ans::text},
                                                     {"action", ans::text},
                                                     {"by_email", ans::or_null(ans::text)},
                                                     {"by_name", ans::or_null(ans::text)},
                                                     {"buyer_code", ans::or_null(ans::text)},
                                                     {"buyer_name", ans::or_null(ans::text)},
                                                     {"subject", ans::text},
                                                     {"before", ans::text},
                                                     {"after", ans::text},
                                                     {"note", ans::text}}))},
                     {"more", ans::boolean},
                     {"kinds", ans::list(ans::text)},
                     {"people",
                      ans::list(ans::object({{"id", ans::text}, {"email", ans::text}, {"display_name", ans::text}}))}}),
        kConsoleRoles,
        kUnscoped,
        store::TxMode::Read,
        [](Call& call) -> json {
            domain::AuditFilter f;
            f.kind = call.filter("p_kind");
            f.user_id = call.filter("p_user_id");
            f.from = call.filter("p_from");
            f.to = call.filter("p_to");
            // Offset and limit fall back to 0 and 100 when no integer comes back. These match the
            // declared defaults, so an empty request gets the first hundred rows.
            f.offset = call.integer("p_offset").value_or(0);
            f.limit = call.integer("p_limit").value_or(100);
            // Ordering, paging and the more flag all come from domain::audit_trail. This handler
            // only reshapes each entry, and opt turns an absent actor or buyer field into JSON
            // null.
            const domain::AuditPage page = domain::audit_trail(call.tx, f);
            json rows = json::array();
            for (const auto& e : page.rows)
                rows.push_back({{"at", e.at},
                                {"kind", e.kind},
                                {"action", e.action},
                                {"by_email", opt(e.by_email)},
                                {"by_name", opt(e.by_name)},
                                {"buyer_code", opt(e.buyer_code)},
                                {"buyer_name", opt(e.buyer_name)},
                                {"subject", e.subject},
                                {"before", e.before},
                                {"after", e.after},
                                {"note", e.note}});
            // Every user is listed, ordered by email, whatever the filter. The person picker
            // therefore stays whole even when the page is narrowed to one person.
            json people = json::array();
            for (const auto& r : call.tx.query("SELECT id, email, display_name FROM users ORDER BY email"))
                people.push_back(
                    {{"id", r.text("id")}, {"email", r.text("email")}, {"display_name", r.text("display_name")}});
            // The kinds come from the domain's own list, not from the rows. A kind with no entries
            // on this page can still be chosen.
            return {{"rows", rows}, {"more", page.more}, {"kinds", domain::audit_kinds()}, {"people", people}};
        }};
}

}  // namespace

std::vector<Function> console_audit_functions() { return {audit()}; }

// Calls each of the four console list functions once, in this order, and moves every Function it
// returns into the registry.
void register_console(Registry& r) {
    for (auto* list :
         {console_account_functions, console_company_functions, console_registry_functions, console_audit_functions})
        for (auto& f : list()) r.add(std::move(f));
}

}  // namespace quenor::rpc
