// The console's accounts: the list with its search, adding an account (which gets a set-password
// link instead of a password), changing its role, buyers and name, disabling and enabling it,
// and a new set-password link for a forgotten password.
#include "domain/identity/accounts.hpp"

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "domain/files/files.hpp"
#include "domain/identity/password_links.hpp"
#include "rpc/console/console_functions.hpp"

namespace quenor::rpc {

namespace {

// The one account row used both by the list and by every change answer; only last_sign_in_at may
// be null.
const Shape kAccount = ans::object({{"id", ans::text},
                                    {"email", ans::text},
                                    {"display_name", ans::text},
                                    {"role", ans::text},
                                    {"buyer_codes", ans::list(ans::text)},
                                    {"state", ans::text},
                                    {"last_sign_in_at", ans::or_null(ans::text)},
                                    {"created_at", ans::text},
                                    {"is_me", ans::boolean}});
// A change answers the account as it is now; adding one, or a new link, answers the link too.
const Shape kAccountAnswer = ans::object({{"account", kAccount}});
// ans::with puts link after account, so adding an account and issuing a link share one answer
// shape.
const Shape kAccountAndLink = ans::with(
    kAccountAnswer, {{"link", ans::object({{"url", ans::text}, {"email", ans::text}, {"expires_at", ans::text}})}});

// is_me compares the row with the caller's user id, so the console can mark the signed-in account.
json account_json(const domain::AccountEntry& a, const Call& call) {
    return {{"id", a.id},
            {"email", a.email},
            {"display_name", a.display_name},
            {"role", a.role},
            {"buyer_codes", a.buyer_codes},
            {"state", a.state},
            {"last_sign_in_at", opt(a.last_sign_in_at)},
            {"created_at", a.created_at},
            {"is_me", a.id == call.actor.user_id}};
}

// Reads the account again after a change, inside the same call's transaction, so the answer shows
// the state this call produced.
json account_answer(Call& call, const std::string& user_id) {
    return {{"account", account_json(domain::account_entry(call.tx, user_id), call)}};
}

// The page the account opens: at the service's public address when one is set, else relative to
// the console's own address (the console completes it). The token travels after "#", so it never
// reaches a request line, a log or a referrer.
json link_json(const Call& call, const domain::PasswordLink& link) {
    // Without a configured public address the URL starts with "/set-password#email=", and the
    // console completes it.
    const std::string base = call.settings.public_url_configured ? call.settings.public_url : "";
    return {{"url", base + "/set-password#email=" + domain::uri_component(link.email) + "&token=" + link.token},
            {"email", link.email},
            {"expires_at", iso_from_epoch(link.expires_at)}};
}

// p_buyer_codes: a list of buyer codes (texts).
std::vector<std::string> buyer_codes(const Call& call) {
    std::vector<std::string> out;
    // raw gives the argument as sent, so a JSON null yields no buyer codes; when the argument is
    // omitted, its declared default is an empty list.
    const json& v = call.raw("p_buyer_codes");
    if (v.is_null()) return out;
    for (const auto& code : v) {
        // Any element that is not text refuses the whole call as a bad request naming
        // p_buyer_codes.
        if (!code.is_string()) throw bad_request(msg::kArgumentText, {{"name", "p_buyer_codes"}});
        out.push_back(code.get<std::string>());
    }
    return out;
}

// Shared by the change, disable, enable and link functions, all of which read it through
// need_text.
const Param kUserId{"p_user_id", Type::Id, nullptr, true};

Function accounts() {
    return {"quenor_console_accounts",
            {{"p_search", Type::Text, "", false, 200}},
            ans::object({{"accounts", ans::list(kAccount)},
                         {"buyers", ans::list(ans::object({{"code", ans::text}, {"name", ans::text}}))},
                         {"roles", ans::list(ans::text)}}),
            kConsoleRoles,
            kUnscoped,
            store::TxMode::Read,
            [](Call& call) -> json {
                json list = json::array();
                // The search defaults to empty text and is at most 200 characters long, as
                // declared.
                for (const auto& a : domain::list_accounts(call.tx, call.text("p_search").value_or("")))
                    list.push_back(account_json(a, call));
                json buyers = json::array();
                for (const auto& b : domain::list_buyers(call.tx))
                    buyers.push_back({{"code", b.code}, {"name", b.name}});
                // Buyers and roles come with the list so the console can offer them as choices
                // when adding or changing an account.
                return {{"accounts", list}, {"buyers", buyers}, {"roles", domain::account_roles()}};
            }};
}

Function account_add() {
    return {"quenor_console_account_add",
            {{"p_email", Type::Text, nullptr, true, 254},
             {"p_role", Type::Text, nullptr, true, 40},
             {"p_buyer_codes", Type::List, json::array()},
             {"p_display_name", Type::Text, "", false, 200}},
            kAccountAndLink,
            kConsoleRoles,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                // The account gets no password here; the link issued below, through the same
                // transaction, is how its owner sets one.
                const std::string id =
                    domain::add_account(call.tx,
                                        {call.need_text("p_email"), call.need_text("p_role"), buyer_codes(call),
                                         call.text("p_display_name").value_or(""), "", true},
                                        changed_by(call));
                json answer = account_answer(call, id);
                // The account is read before the link is issued, and the link is added as its own
                // key of the answer.
                answer["link"] = link_json(call, domain::issue_password_link(call.tx, id, changed_by(call)));
                return answer;
            }};
}

Function account_change() {
    return {"quenor_console_account_change",
            {kUserId,
             {"p_role", Type::Text, nullptr, true, 40},
             {"p_buyer_codes", Type::List, json::array()},
             {"p_display_name", Type::Text, "", false, 200}},
            kAccountAnswer,
            kConsoleRoles,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                const std::string id = call.need_text("p_user_id");
                domain::change_account(
                    call.tx, id,
                    {call.need_text("p_role"), buyer_codes(call), call.text("p_display_name").value_or("")},
                    changed_by(call));
                // The answer is read after the change, so it shows the new role, buyers and name.
                return account_answer(call, id);
            }};
}

Function account_disable() {
    return {"quenor_console_account_disable",
            {kUserId},
            kAccountAnswer,
            kConsoleRoles,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                // need_text is read twice, once to disable and once to answer; both reads give the
                // same id.
                domain::disable_account_of(call.tx, call.need_text("p_user_id"), changed_by(call));
                return account_answer(call, call.need_text("p_user_id"));
            }};
}

Function account_enable() {
    return {"quenor_console_account_enable",
            {kUserId},
            kAccountAnswer,
            kConsoleRoles,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                domain::enable_account_of(call.tx, call.need_text("p_user_id"), changed_by(call));
                return account_answer(call, call.need_text("p_user_id"));
            }};
}

Function password_link() {
    return {"quenor_console_password_link",
            {kUserId},
            kAccountAndLink,
            kConsoleRoles,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                // Issues a fresh link for an existing account; the answer's account is read before
                // the link is issued.
                const std::string id = call.need_text("p_user_id");
                json answer = account_answer(call, id);
                answer["link"] = link_json(call, domain::issue_password_link(call.tx, id, changed_by(call)));
                return answer;
            }};
}

}  // namespace

// The console's account functions, handed back for registration.
std::vector<Function> console_account_functions() {
    return {accounts(), account_add(), account_change(), account_disable(), account_enable(), password_link()};
}

}  // namespace quenor::rpc
