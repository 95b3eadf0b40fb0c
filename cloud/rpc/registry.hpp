// The database-function registry. Each function declares its p_ arguments (type, default),
// its answer's fields (rpc/answer.hpp), the roles that may call it, its buyer scope
// (rpc/scope.hpp), whether it writes, and a thin handler that reads its arguments, calls domain
// code with the call's Actor and turns the result into JSON. The HTTP layer runs every call in
// one transaction and maps ApiError to the wire.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "domain/identity/identity.hpp"
#include "rpc/answer.hpp"
#include "rpc/scope.hpp"
#include "store/db.hpp"

namespace quenor::rpc {

using nlohmann::json;

// An optional text as the wire writes it: the text, or null.
inline json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

enum class Type { Text, Integer, Number, Boolean, Id, List, Object, Any };

// How long a text may be, in characters. Every text a call carries has a limit, checked with the
// argument's declaration before any work: the one its declaration gives, else kDefault. Codes
// get tight limits, so a scan cannot store (and every later answer repeat) a page of text.
namespace text_limit {
inline constexpr std::size_t kDefault = 1000;   // free text: names, notes, reasons, searches
inline constexpr std::size_t kCode = 64;        // barcodes, style codes, sizes, sample codes
inline constexpr std::size_t kEventId = 64;     // a scan event's or a request's own id
inline constexpr std::size_t kReference = 100;  // shipment, order and receipt references
inline constexpr std::size_t kName = 200;       // colours, styles, devices, suppliers, searches
}  // namespace text_limit

// A text field of each element of a list argument (a scan event's "event_id", say).
struct Field {
    std::string name;
    std::size_t max_length;
};

struct Param {
    std::string name;
    Type type;
    json fallback = nullptr;  // the value when the key is omitted (an explicit null stays null)
    bool required = false;    // null or missing is refused
    // Text: its limit, and no control characters. Any, List, Object: the limit of every text inside.
    std::size_t max_length = text_limit::kDefault;
    // List: the named text fields of its elements, each with its own limit and no control characters.
    std::vector<Field> fields = {};
};

struct Call;
using Handler = std::function<json(Call&)>;
// Adds to a write's answer, once the write has committed, what its own transaction should not
// read: on PostgreSQL a write that reads the rows every concurrent write of its kind changes
// conflicts with each of them. `wanted` looks at the arguments and the answer first, with no
// transaction; when it holds, `add` runs in a read transaction of its own, with the same actor
// and arguments. A failure there leaves the answer as the write made it.
struct AfterCommit {
    std::function<bool(const json& args, const json& answer)> wanted;
    std::function<void(Call&, json& answer)> add;
};

struct Function {
    std::string name;
    std::vector<Param> params;
    Shape answer;  // what a call that succeeds answers: every field, as the tests check it
    domain::Roles roles;
    Scope scope;
    store::TxMode mode;
    Handler handler;
    std::optional<AfterCommit> after_commit = std::nullopt;
};

// What a handler sees: checked arguments, the actor (caller and resolved buyer), the open
// transaction, the settings.
struct Call {
    Call(const Function& f, json args, const domain::Actor& actor, store::Tx& tx, const Settings& settings)
        : fn(f), args(std::move(args)), actor(actor), tx(tx), settings(settings) {}

    // Arguments by declared name. Optional readers give nullopt for null; text() also trims
    // nothing and keeps "" (use filter() where "" and null both mean "no filter").
    std::optional<std::string> text(const std::string& name) const;
    std::optional<std::string> filter(const std::string& name) const;  // trimmed; "" -> nullopt
    std::optional<std::int64_t> integer(const std::string& name) const;
    std::optional<double> number(const std::string& name) const;
    std::optional<bool> boolean(const std::string& name) const;
    const json& raw(const std::string& name) const;
    // Required forms: throw the "is required" refusal when null.
    std::string need_text(const std::string& name) const;
    std::int64_t need_integer(const std::string& name) const;

    const Function& fn;
    const json args;  // every declared name present, normalised to its type or null
    const domain::Actor& actor;
    store::Tx& tx;
    const Settings& settings;
};

// The name closest to `name` among `names` (for the "Perhaps you meant" hint), or "".
std::string closest_name(const std::vector<std::string>& names, const std::string& name);

// Functions by name: database functions (Registry) and server functions (ServerRegistry).
// Each entry's declaration is checked when it is added (check_declaration for its type).
template <class Entry>
class FunctionTable {
public:
    // A name registered twice, or a declaration that contradicts itself, is a programming error (throws).
    void add(Entry f) {
        check_declaration(f);
        const std::string name = f.name;
        if (!functions_.emplace(name, std::move(f)).second)
            throw std::logic_error("function registered twice: " + name);
    }
    const Entry* find(const std::string& name) const {
        auto it = functions_.find(name);
        return it == functions_.end() ? nullptr : &it->second;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& [name, f] : functions_) out.push_back(name);
        return out;
    }
    std::string closest(const std::string& name) const { return closest_name(names(), name); }

private:
    std::map<std::string, Entry> functions_;
};

// A scope named by p_client_id needs that argument, as an id; a buyer-scoped function that does
// not accept it may not declare it. Every function declares its answer (not just "any value").
void check_declaration(const Function& f);
using Registry = FunctionTable<Function>;

// Checks `body` against the declaration: unknown keys -> NotFound (the hosted lookup failure),
// wrong types -> BadRequest, required nulls -> BadRequest, texts as check_texts does; omitted keys
// take their fallback.
json check_arguments(const Function& f, const json& body);

// The texts alone: each declared argument's texts within their limits and, where the declaration
// names them, free of control characters (BadRequest naming the field). Needs no database, so the
// route runs it before it opens the call's transaction.
void check_texts(const Function& f, const json& body);

// Every function of the service. Each area file ends with its register_<area>().
void register_portal(Registry& r);
void register_scanner(Registry& r);
void register_shipments(Registry& r);
void register_colours(Registry& r);
void register_samples(Registry& r);
void register_stock(Registry& r);
void register_inventory_overview(Registry& r);
void register_dashboards(Registry& r);
void register_fabric(Registry& r);
void register_receiving(Registry& r);
void register_console(Registry& r);  // rpc/console/: the company console
void register_all(Registry& r);

}  // namespace quenor::rpc
