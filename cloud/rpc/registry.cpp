/*
 * Checks call arguments against a Function's declaration and reads them back for handlers.
 * check_texts runs the length and control-character checks on their own, before a transaction
 * opens. check_arguments then refuses undeclared keys as a not-found lookup, gives omitted keys
 * their fallback, and normalises each value by type through check_one. Call's readers rely on
 * that: every declared name is present, typed or null. check_declaration guards registrations,
 * closest_name suggests near-miss names by edit distance, and register_all fills one registry with
 * every area's functions.
 */
#include "rpc/registry.hpp"

#include <algorithm>
#include <cmath>
#include <regex>
#include <stdexcept>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::rpc {

namespace {

bool is_id(const std::string& s) {
    // Compiled once, as a function-local static, and matches only the hyphenated 8-4-4-4-12 hex
    // form in either case; braces or a missing hyphen are refused.
    static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    return std::regex_match(s, uuid);
}

// Whole numbers may arrive as JSON integers, integral decimals or digit strings.
std::optional<std::int64_t> as_whole(const json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The 9e15 bound stays below 2^53, where every integer is exact in a double. So 3.0
        // becomes 3, while 3.5, NaN or 1e16 are refused.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
        return std::nullopt;
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        // At most 15 characters means at most 15 digits, which always fits int64, so stoll cannot
        // throw here; "" and "-" are refused, and "+5" or " 5" fail the digit test.
        if (s.empty() || s.size() > 15) return std::nullopt;
        std::size_t i = (s[0] == '-') ? 1 : 0;
        if (i == s.size()) return std::nullopt;
        for (std::size_t k = i; k < s.size(); ++k)
            if (!std::isdigit(static_cast<unsigned char>(s[k]))) return std::nullopt;
        return std::stoll(s);
    }
    return std::nullopt;
}

// How a refusal names an argument to the user: "p_new_colour" -> "new colour".
std::string field_label(const std::string& name) {
    std::string label = name.starts_with("p_") ? name.substr(2) : name;
    std::replace(label.begin(), label.end(), '_', ' ');
    return label;
}

// Characters, not bytes: a limit means the same for "Zoë" as for "Zoe".
std::size_t characters(const std::string& s) {
    // A UTF-8 continuation byte has top bits 10, so masking with 0xC0 and comparing to 0x80 skips
    // it; a two-byte é counts once.
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void check_length(const std::string& text, std::size_t limit, const std::string& field) {
    if (text.size() > limit && characters(text) > limit)  // never fewer bytes than characters
        throw bad_request(msg::kArgumentTooLong, {{"field", field}, {"limit", std::to_string(limit)}});
}

// A text the caller names: its limit, and no control characters (NUL included), which would be
// stored and spread to every linked record.
void check_text(const std::string& text, std::size_t limit, const std::string& field) {
    check_length(text, limit, field);
    if (has_control_character(text)) throw bad_request(msg::kArgumentControl, {{"field", field}});
}

// Every text inside a list, object or untyped argument, however deep: the declared fields of a
// list's elements by their own limits, every other text by the argument's. Walked without
// recursion, since a body may nest thousands of levels deep.
void check_texts_inside(const Param& p, const json& v) {
    // A stack of pointers into v, which is a const reference alive for the whole walk; the last
    // pushed value is checked first.
    std::vector<const json*> todo;
    auto declared = [&](const std::string& key) -> const Field* {
        for (const Field& f : p.fields)
            if (f.name == key) return &f;
        return nullptr;
    };
    // Declared element fields apply only to an array. An object, an Any value or a list with no
    // declared fields goes straight on the stack, and every text in it meets p.max_length.
    if (v.is_array() && !p.fields.empty()) {
        for (const json& element : v) {
            if (!element.is_object()) {
                todo.push_back(&element);
                continue;
            }
            for (auto it = element.begin(); it != element.end(); ++it) {
                const Field* f = declared(it.key());
                // A declared field that is not a string, a number say, is not refused here. It is
                // pushed on the stack, so texts nested in it meet the argument's general limit
                // instead.
                if (f && it->is_string())
                    check_text(it->get_ref<const std::string&>(), f->max_length, field_label(f->name));
                else
                    todo.push_back(&*it);
            }
        }
    } else {
        todo.push_back(&v);
    }
    const std::string label = field_label(p.name);
    while (!todo.empty()) {
        const json* at = todo.back();
        todo.pop_back();
        // Texts reached by the walk get only the length check, not the control-character check
        // that declared fields and Text arguments get.
        if (at->is_string())
            check_length(at->get_ref<const std::string&>(), p.max_length, label);
        else if (at->is_structured())
            for (const json& inner : *at) todo.push_back(&inner);
    }
}

json check_one(const Param& p, const json& v) {
    const Fields name = {{"name", p.name}};
    switch (p.type) {
        case Type::Text:
            if (!v.is_string()) throw bad_request(msg::kArgumentText, name);
            check_text(v.get_ref<const std::string&>(), p.max_length, field_label(p.name));
            return v;
        case Type::Id:
            if (!v.is_string() || !is_id(v.get<std::string>())) throw bad_request(msg::kArgumentId, name);
            return json(v.get<std::string>());
        case Type::Integer:
            // as_whole accepts 7, 7.0 and "7" alike, and the normalised value is always stored as
            // an int64 JSON integer.
            if (auto n = as_whole(v)) return *n;
            throw bad_request(msg::kArgumentWhole, name);
        case Type::Number:
            // A JSON number passes as sent. A string must parse as a double in full: "1.5" becomes
            // 1.5, but "1.5x" (3 of 4 characters used) or "inf" is refused. stod's exceptions on
            // unparsable or out-of-range text end in the same refusal.
            if (v.is_number() && std::isfinite(v.get<double>())) return v;
            if (v.is_string()) {
                try {
                    std::size_t used = 0;
                    const double d = std::stod(v.get<std::string>(), &used);
                    if (used == v.get<std::string>().size() && std::isfinite(d)) return d;
                } catch (...) {}
            }
            throw bad_request(msg::kArgumentNumber, name);
        case Type::Boolean:
            if (!v.is_boolean()) throw bad_request(msg::kArgumentBool, name);
            return v;
        case Type::List:
            if (!v.is_array()) throw bad_request(msg::kArgumentList, name);
            check_texts_inside(p, v);
            return v;
        case Type::Object:
            if (!v.is_object()) throw bad_request(msg::kArgumentObject, name);
            check_texts_inside(p, v);
            return v;
        // Any has no type check, only the text walk.
        case Type::Any: check_texts_inside(p, v); return v;
    }
    return v;
}

// Joins the body's keys alphabetically with ", ", for example {"b":1,"a":2} gives "a, b", for the
// unknown-function refusal.
std::string sorted_keys(const json& body) {
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
    return out;
}

// Levenshtein edit distance kept in two rolling rows, using O(|b|) memory. After the final swap,
// prev holds the last row, so "stock" against "stok" gives 1.
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

}  // namespace

// Nulls and missing keys are skipped, and a Text argument sent as a non-string is left for
// check_arguments to refuse by type.
void check_texts(const Function& f, const json& body) {
    for (const Param& p : f.params) {
        const auto it = body.find(p.name);
        if (it == body.end() || it->is_null()) continue;
        if (p.type == Type::Text && it->is_string())
            check_text(it->get_ref<const std::string&>(), p.max_length, field_label(p.name));
        else if (p.type == Type::List || p.type == Type::Object || p.type == Type::Any)
            check_texts_inside(p, *it);
    }
}

json check_arguments(const Function& f, const json& body) {
    // One undeclared key refuses the whole call with the lookup's not-found wording, listing every
    // key sent, so a misspelt argument reads like a call to a function that does not exist.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const bool declared =
            std::any_of(f.params.begin(), f.params.end(), [&](const Param& p) { return p.name == it.key(); });
        if (!declared) {
            ApiError e = not_found(msg::kUnknownFunction, {{"name", f.name}, {"args", sorted_keys(body)}});
            e.details =
                "Searched for the function public." + f.name + " with parameters " + sorted_keys(body) +
                " or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.";
            e.hint = "Perhaps you meant to call the function public." + f.name;
            throw e;
        }
    }
    json out = json::object();
    for (const Param& p : f.params) {
        const json v = body.contains(p.name) ? body[p.name] : p.fallback;
        if (v.is_null()) {
            // Checked after the fallback is taken, so a required parameter whose fallback is not
            // null is never refused for being omitted.
            if (p.required) throw bad_request(msg::kArgumentRequired, {{"name", p.name}});
            out[p.name] = nullptr;  // an explicit null stays null; only omitted keys take the fallback
            continue;
        }
        // out ends up with every declared name, which Call::raw relies on.
        out[p.name] = check_one(p, v);
    }
    return out;
}

const json& Call::raw(const std::string& name) const {
    // Reading a name the function never declared is a programming error, not a bad request,
    // because check_arguments puts every declared name into args.
    if (!args.contains(name)) throw std::logic_error(fn.name + " reads undeclared argument " + name);
    return args.at(name);
}

std::optional<std::string> Call::text(const std::string& name) const {
    const json& v = raw(name);
    if (v.is_null()) return std::nullopt;
    // A non-string value, an Any, List or Object argument say, comes back as its JSON text, so 5
    // gives "5".
    return v.is_string() ? v.get<std::string>() : v.dump();
}

std::optional<std::string> Call::filter(const std::string& name) const {
    auto t = text(name);
    if (!t) return std::nullopt;
    std::string trimmed = trim(*t);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::int64_t> Call::integer(const std::string& name) const {
    const json& v = raw(name);
    if (v.is_null()) return std::nullopt;
    // Relies on check_arguments having normalised the value; nlohmann's get throws for a value of
    // another type.
    return v.get<std::int64_t>();
}

std::optional<double> Call::number(const std::string& name) const {
    const json& v = raw(name);
    if (v.is_null()) return std::nullopt;
    return v.get<double>();
}

std::optional<bool> Call::boolean(const std::string& name) const {
    const json& v = raw(name);
    if (v.is_null()) return std::nullopt;
    return v.get<bool>();
}

std::string Call::need_text(const std::string& name) const {
    auto t = text(name);
    // An empty string is returned as it is; only null counts as missing.
    if (!t) throw bad_request(msg::kArgumentRequired, {{"name", name}});
    return *t;
}

std::int64_t Call::need_integer(const std::string& name) const {
    auto n = integer(name);
    if (!n) throw bad_request(msg::kArgumentRequired, {{"name", name}});
    return *n;
}

void check_declaration(const Function& f) {
    // Each check throws logic_error when the function is added, so a self-contradicting
    // declaration fails before any call can reach it.
    if (f.answer.kind == ShapeKind::Any) throw std::logic_error(f.name + ": declares no answer");
    for (const Param& p : f.params)
        if (!p.fields.empty() && p.type != Type::List)
            throw std::logic_error(f.name + ": " + p.name + " declares element fields but is not a list");
    const auto client_id =
        std::find_if(f.params.begin(), f.params.end(), [](const Param& p) { return p.name == "p_client_id"; });
    if (f.scope.named_by_client_id && (client_id == f.params.end() || client_id->type != Type::Id))
        throw std::logic_error(f.name + ": its scope is named by p_client_id, which it must declare as an id");
    // Scopes with Buyers::None are exempt from this rule and may declare p_client_id.
    if (f.scope.buyers != Buyers::None && !f.scope.named_by_client_id && client_id != f.params.end())
        throw std::logic_error(f.name + ": declares p_client_id but its scope does not accept it");
}

std::string closest_name(const std::vector<std::string>& names, const std::string& name) {
    std::string best;
    std::size_t best_d = 6;  // only near misses are worth a hint
    for (const auto& n : names) {
        const std::size_t d = distance(n, name);
        // Strict less-than keeps the first of equally close names in the order given (alphabetical
        // from FunctionTable::names); a distance of 6 or more leaves the answer "".
        if (d < best_d) best_d = d, best = n;
    }
    return best;
}

void register_all(Registry& r) {
    // Each area adds its own functions to the one registry; a name two areas both register throws
    // in FunctionTable::add, so the order here only decides which registration throws.
    register_portal(r);
    register_scanner(r);
    register_shipments(r);
    register_colours(r);
    register_samples(r);
    register_stock(r);
    register_inventory_overview(r);
    register_dashboards(r);
    register_fabric(r);
    register_receiving(r);
    register_console(r);
}

}  // namespace quenor::rpc
