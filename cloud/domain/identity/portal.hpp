// The two sign-in contexts (what an account may see) and the group-staff buyer choice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/identity/identity.hpp"

namespace quenor::domain {

struct LocationRecord {
    std::string id;
    std::string name;
    std::string type;
    std::optional<std::string> origin_country;
    std::optional<std::string> client_id;
};

struct BuyerOption {
    std::string id;
    std::string name;
    std::optional<std::string> buyer_email;
    bool selected = false;
};

struct PortalContext {
    std::string access_type;  // buyer | quenor_global | company
    std::string display_name;
    std::string user_email;
    std::optional<std::string> company_role;
    std::vector<BuyerOption> buyers;
    std::optional<std::string> client_id;
    std::optional<std::string> client_name;
    std::vector<LocationRecord> locations;
    std::optional<std::string> default_location_id;
};

struct CompanyContext {
    std::optional<std::string> company_role;
    std::optional<std::string> client_id;
    std::optional<std::string> client_name;
    std::vector<LocationRecord> locations;
    std::optional<std::string> default_location_id;
};

// Every account: its class, the buyers it may choose, the current buyer and its locations.
PortalContext portal_context(store::Tx& tx, const Actor& actor);

// Company staff (and fabric sessions): role, buyer, working locations and the default one.
CompanyContext company_context(store::Tx& tx, const Actor& actor);

// Group staff choose the buyer they work for; kept on this sign-in session and as the
// account's last choice. Returns the buyer's name.
std::string select_client(store::Tx& tx, const Actor& actor, const std::string& client_id);

// The locations a buyer works with (its own sites and the shared origin shipping facilities)
// and its default location.
std::vector<LocationRecord> buyer_locations(store::Tx& tx, const std::string& client_id);
std::optional<std::string> buyer_default_location(store::Tx& tx, const std::string& client_id);

// The places a fabric roll can be received into or moved to: every active fabric store and
// warehouse of the company, whichever buyer a warehouse serves. The default is the company's
// default fabric store (else the first fabric store).
std::vector<LocationRecord> fabric_locations(store::Tx& tx);
std::optional<std::string> fabric_default_location(store::Tx& tx);

}  // namespace quenor::domain
