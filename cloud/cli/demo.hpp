// A demo company: two buyers, locations of every type in Canada and both origins, one account
// per role (plus group staff for both buyers and a buyer account), a few hundred styles, a small
// fabric store, and a month of Northline Apparel's shipments, stock and sales (demo_activity.hpp).
#pragma once

#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::domain {

struct DemoAccount {
    std::string email;
    std::string what;  // the role, its buyer and what it sees, e.g. "sales staff, Northline Apparel: ..."
};

// Seeds the demo into an empty company; refuses (std::invalid_argument) when it is already there.
std::vector<DemoAccount> seed_demo(store::Tx& tx, const std::string& password_hash);

}  // namespace quenor::domain
