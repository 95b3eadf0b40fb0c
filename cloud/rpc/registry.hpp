// The database-function registry. Each function declares its p_ arguments (type, default),
// the roles that may call it, whether it writes, and a thin handler that reads its arguments,
// calls domain code and turns the result into JSON. The HTTP layer runs every call in one
// transaction and maps ApiError to the wire.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::rpc {

using nlohmann::json;

// An optional text as the wire writes it: the text, or null.
inline json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

enum class Type { Text, Integer, Number, Boolean, Id, List, Object, Any };

struct Param {
    std::string name;
    Type type;
    json fallback = nullptr;  // the value when the key is omitted (an explicit null stays null)
    bool required = false;    // null or missing is refused
    std::size_t max_length = 4096;  // Text only
};

struct Call;
using Handler = std::function<json(Call&)>;

struct Function {
    std::string name;
    std::vector<Param> params;
    domain::Roles roles;
    store::TxMode mode;
    Handler handler;
};

// What a handler sees: checked arguments, the caller, the open transaction, the settings.
struct Call {
    Call(const Function& f, json args, const domain::Caller& caller, store::Tx& tx, const Settings& settings)
        : fn(f), args(std::move(args)), caller(caller), tx(tx), settings(settings) {}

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
    const domain::Caller& caller;
    store::Tx& tx;
    const Settings& settings;
};

class Registry {
public:
    // Adds a function; a name registered twice is a programming error (throws).
    void add(Function f);
    const Function* find(const std::string& name) const;
    std::vector<std::string> names() const;
    // The name closest to `name` (for the "Perhaps you meant" hint), or "".
    std::string closest(const std::string& name) const;

private:
    std::map<std::string, Function> functions_;
};

// Checks `body` against the declaration: unknown keys -> NotFound (the hosted lookup failure),
// wrong types -> BadRequest, required nulls -> BadRequest; omitted keys take their fallback.
json check_arguments(const Function& f, const json& body);

// Every function of the service. Each area file ends with its register_<area>().
void register_portal(Registry& r);
void register_scanner(Registry& r);
void register_shipments(Registry& r);
void register_samples(Registry& r);
void register_all(Registry& r);

}  // namespace quenor::rpc
