// The console's buyers and locations: both lists in one answer (every change answers them again),
// adding and renaming buyers, adding and editing locations, retiring a location in use and
// deleting one that nothing refers to.
#include "domain/identity/buyers_locations.hpp"
#include "domain/identity/origins.hpp"
#include "rpc/console/console_functions.hpp"

namespace quenor::rpc {

namespace {

// Every console change of buyers and locations answers both lists again (company_json).
const Shape kCompany = ans::object({{"buyers", ans::list(ans::object({{"id", ans::text},
                                                                      {"code", ans::text},
                                                                      {"name", ans::text},
                                                                      {"email", ans::or_null(ans::text)},
                                                                      {"accounts", ans::integer},
                                                                      {"locations", ans::integer},
                                                                      {"styles", ans::integer},
                                                                      {"created_at", ans::text}}))},
                                    {"locations", ans::list(ans::object({{"id", ans::text},
                                                                         {"name", ans::text},
                                                                         {"type", ans::text},
                                                                         {"buyer_code", ans::or_null(ans::text)},
                                                                         {"buyer_name", ans::or_null(ans::text)},
                                                                         {"origin", ans::or_null(ans::text)},
                                                                         {"is_default", ans::boolean},
                                                                         {"active", ans::boolean},
                                                                         {"in_use", ans::boolean}}))},
                                    {"location_types", ans::list(ans::text)},
                                    {"origins", ans::list(ans::text)},
                                    {"csv_limit_bytes", ans::integer}});

// Builds the one answer shared by every buyer and location call: both domain lists, the location
// types, the origin names and the CSV byte limit. The console can redraw the whole page from any
// single reply.
json company_json(store::Tx& tx) {
    json buyers = json::array();
    // An absent buyer email becomes JSON null. The accounts, locations and styles counts are
    // passed exactly as the domain reports them.
    for (const auto& b : domain::list_buyers(tx))
        buyers.push_back({{"id", b.id},
                          {"code", b.code},
                          {"name", b.name},
                          {"email", opt(b.email)},
                          {"accounts", b.accounts},
                          {"locations", b.locations},
                          {"styles", b.styles},
                          {"created_at", b.created_at}});
    json locations = json::array();
    // Absent buyer code, buyer name and origin become null. The is_default, active and in_use
    // flags go through as booleans.
    for (const auto& l : domain::list_locations(tx))
        locations.push_back({{"id", l.id},
                             {"name", l.name},
                             {"type", l.type},
                             {"buyer_code", opt(l.buyer_code)},
                             {"buyer_name", opt(l.buyer_name)},
                             {"origin", opt(l.origin)},
                             {"is_default", l.is_default},
                             {"active", l.active},
                             {"in_use", l.in_use}});
    // Canada is written in by hand as the first entry. Each origin name from domain::all_origins
    // then follows in the order that call returns.
    json origins = json::array({"Canada"});
    for (const auto& o : domain::all_origins()) origins.push_back(std::string(o.name));
    // csv_limit_bytes is kMostConsoleCsvBytes, 640 × 1024 = 655,360. This is the same limit csv_of
    // enforces on the style registry calls.
    return {{"buyers", buyers},
            {"locations", locations},
            {"location_types", domain::location_types()},
            {"origins", origins},
            {"csv_limit_bytes", kMostConsoleCsvBytes}};
}

// Wraps a change as a write call with the shared answer. The change runs first, then company_json
// reads both lists again in the same transaction, so the reply already shows the change. If the
// change throws, no lists are built.
Function write(std::string name, std::vector<Param> params, std::function<void(Call&)> change) {
    return {std::move(name),
            std::move(params),
            kCompany,
            kConsoleRoles,
            kUnscoped,
            store::TxMode::Write,
            [change = std::move(change)](Call& call) -> json {
                change(call);
                return company_json(call.tx);
            }};
}

// The required location id, shared by the edit, retire and delete calls.
const Param kLocationId{"p_location_id", Type::Id, nullptr, true};

// Returned fresh from a function rather than held as a constant, because the edit call takes its
// own copy and puts the location id in front.
std::vector<Param> location_params() {
    return {{"p_name", Type::Text, nullptr, true, 200},
            {"p_type", Type::Text, nullptr, true, 40},
            {"p_buyer_code", Type::Text, nullptr, false, 40},
            {"p_origin", Type::Text, nullptr, false, 60},
            {"p_default", Type::Boolean, false}};
}

}  // namespace

std::vector<Function> console_company_functions() {
    // The edit call's parameters are the add call's five fields with the id first: p_location_id,
    // p_name, p_type, p_buyer_code, p_origin, p_default.
    std::vector<Param> edit_params = location_params();
    edit_params.insert(edit_params.begin(), kLocationId);
    // Add and rename share these parameters. Code and name are required, up to 40 and 200
    // characters; email is optional, up to 254.
    const std::vector<Param> buyer_params = {{"p_code", Type::Text, nullptr, true, 40},
                                             {"p_name", Type::Text, nullptr, true, 200},
                                             {"p_email", Type::Text, nullptr, false, 254}};
    // One read call that only answers the lists, followed by six write calls built through write.
    return {
        {"quenor_console_company",
         {},
         kCompany,
         kConsoleRoles,
         kUnscoped,
         store::TxMode::Read,
         [](Call& call) -> json { return company_json(call.tx); }},
        write("quenor_console_buyer_add", buyer_params,
              [](Call& call) {
                  // The actor from changed_by goes to the domain with each change, matching the
                  // console rule that every change is audited.
                  domain::add_buyer(call.tx, call.need_text("p_code"), call.need_text("p_name"), call.text("p_email"),
                                    changed_by(call));
              }),
        write("quenor_console_buyer_rename", buyer_params,
              [](Call& call) {
                  // Rename passes the same three values as add, code first; the domain decides
                  // what the code picks out.
                  domain::rename_buyer(call.tx, call.need_text("p_code"), call.need_text("p_name"),
                                       call.text("p_email"), changed_by(call));
              }),
        write("quenor_console_location_add", location_params(),
              [](Call& call) {
                  // p_default falls back to false when no boolean comes back, matching its
                  // declared default.
                  domain::add_location(call.tx, call.need_text("p_name"), call.need_text("p_type"),
                                       call.filter("p_buyer_code"), call.filter("p_origin"),
                                       call.boolean("p_default").value_or(false), changed_by(call));
              }),
        write("quenor_console_location_edit", edit_params,
              [](Call& call) {
                  // Edit passes its five fields as one braced value in the same order add takes
                  // them. The location id and the actor are kept apart from that value.
                  domain::edit_location(
                      call.tx, call.need_text("p_location_id"),
                      {call.need_text("p_name"), call.need_text("p_type"), call.filter("p_buyer_code"),
                       call.filter("p_origin"), call.boolean("p_default").value_or(false)},
                      changed_by(call));
              }),
        write("quenor_console_location_retire", {kLocationId, {"p_retired", Type::Boolean, nullptr, true}},
              [](Call& call) {
                  // The flag goes straight through, so one call carries both values of p_retired.
                  domain::set_location_retired(call.tx, call.need_text("p_location_id"), *call.boolean("p_retired"),
                                               changed_by(call));
              }),
        write("quenor_console_location_delete", {kLocationId},
              [](Call& call) { domain::delete_location(call.tx, call.need_text("p_location_id"), changed_by(call)); }),
    };
}

}  // namespace quenor::rpc
