#include "store/conditions.hpp"

namespace quenor::store {

PrefixRange prefix_range(const std::string& prefix) {
    // U+10FFFF, the highest code point, in UTF-8: every text that starts with the prefix sorts
    // below prefix + it, byte by byte, and stays valid UTF-8 for PostgreSQL.
    return {prefix, prefix + "\xF4\x8F\xBF\xBF"};
}

std::string Conditions::bind(Value value) {
    params_.push_back(std::move(value));
    return "?" + std::to_string(params_.size());
}

Conditions& Conditions::add(std::string condition) {
    conditions_.push_back(std::move(condition));
    return *this;
}

Conditions& Conditions::add_prefix(const std::string& column, const std::string& prefix) {
    const PrefixRange r = prefix_range(prefix);
    const std::string from = bind(r.from), to = bind(r.to);
    return add(column + " >= " + from + " AND " + column + " < " + to);
}

std::string Conditions::and_all() const {
    std::string out;
    for (const auto& c : conditions_) out += " AND " + c;
    return out;
}

std::string Conditions::where() const {
    if (conditions_.empty()) return "";
    return " WHERE" + and_all().substr(4);
}

}  // namespace quenor::store
