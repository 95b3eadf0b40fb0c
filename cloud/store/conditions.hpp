// A WHERE clause written per case: only the conditions that apply, each naming its own numbered
// parameter. A filter written once for every case as `(? IS NULL OR col = ?)` hides the column
// from SQLite's planner (it then reads every row the other conditions leave), so each list reads
// the index of its own case instead.
//
//   store::Conditions c;
//   c.add("m.client_id = " + c.bind(client_id));
//   if (location) c.add("m.location_id = " + c.bind(*location));
//   tx.query("SELECT ... FROM stock_movements m" + c.where() + " ORDER BY m.seq DESC", c.params());
#pragma once

#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::store {

/// A text range that holds exactly the texts starting with a prefix, compared byte by byte
/// (columns declared COLLATE BINARY): [prefix, prefix + the highest code point).
struct PrefixRange {
    std::string from, to;
};
PrefixRange prefix_range(const std::string& prefix);

class Conditions {
public:
    Conditions() = default;
    /// Parameters already bound before the conditions (?1.. of the statement's own text).
    explicit Conditions(std::vector<Value> params) : params_(std::move(params)) {}

    /// Adds a parameter and answers its placeholder ("?N").
    std::string bind(Value value);
    /// Adds a condition (its placeholders from bind()).
    Conditions& add(std::string condition);
    /// `column` starts with `prefix` (a range the column's index reads).
    Conditions& add_prefix(const std::string& column, const std::string& prefix);

    /// " WHERE a AND b", or "" without conditions.
    std::string where() const;
    /// " AND a AND b", or "" (after a WHERE of the statement's own).
    std::string and_all() const;
    bool empty() const { return conditions_.empty(); }
    const std::vector<Value>& params() const { return params_; }

private:
    std::vector<Value> params_;
    std::vector<std::string> conditions_;
};

}  // namespace quenor::store
