// Buyers and locations as the company sets them up: the rules the command line and the company
// console share. Every change is audited (admin_changes.hpp); refusals name the field they refuse.
// A location that holds stock, shipments or fabric rolls is never deleted, only retired: a
// retired location keeps its history and is no longer offered to the workspaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/admin_changes.hpp"
#include "store/db.hpp"

namespace quenor::domain {

// warehouse, shipping_facility, retail_store, online_fulfilment, fabric_store.
const std::vector<std::string>& location_types();

// The id of the buyer with that code (any letter case); refuses an unknown code by name.
std::string buyer_id_for_code(store::Tx& tx, const std::string& code);

// A plausible e-mail address: text@domain.tld, no blanks or control characters, at most 254 characters.
bool plausible_email(const std::string& email);

std::string add_buyer(store::Tx& tx, const std::string& code, const std::string& name,
                      const std::optional<std::string>& email, const ChangedBy& by = {});
// Renames the buyer with that code and sets its e-mail (none clears it). The code never changes.
void rename_buyer(store::Tx& tx, const std::string& code, const std::string& name,
                  const std::optional<std::string>& email, const ChangedBy& by);

std::string add_location(store::Tx& tx, const std::string& name, const std::string& type,
                         const std::optional<std::string>& buyer_code, const std::optional<std::string>& origin,
                         bool make_default, const ChangedBy& by = {});

struct LocationEdit {
    std::string name;
    std::string type;
    std::optional<std::string> buyer_code;  // none: a company site shared by all buyers
    std::optional<std::string> origin;
    bool make_default = false;
};
// Changes a location. Its buyer stays while it holds stock or shipments; the default location of
// a buyer (or of the company) stays the default until another one is made the default.
void edit_location(store::Tx& tx, const std::string& location_id, const LocationEdit& edit, const ChangedBy& by);
// Retires a location (it keeps its history and leaves the workspaces' lists) or returns it to use.
void set_location_retired(store::Tx& tx, const std::string& location_id, bool retired, const ChangedBy& by);
// Deletes a location that nothing refers to; a location in use is refused (retire it instead).
void delete_location(store::Tx& tx, const std::string& location_id, const ChangedBy& by);

// ---- what the console lists ---------------------------------------------------------------------

struct BuyerEntry {
    std::string id, code, name;
    std::optional<std::string> email;
    std::int64_t accounts = 0, locations = 0, styles = 0;
    std::string created_at;
};
std::vector<BuyerEntry> list_buyers(store::Tx& tx);

struct LocationEntry {
    std::string id, name, type;
    std::optional<std::string> buyer_code, buyer_name, origin;
    bool is_default = false, active = true, in_use = false;
};
// Company sites first, then each buyer's; active before retired; by name.
std::vector<LocationEntry> list_locations(store::Tx& tx);

}  // namespace quenor::domain
