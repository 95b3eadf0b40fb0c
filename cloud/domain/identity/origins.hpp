// The origin countries where shipments are built: one table of name, reference code and the
// kind digits of their garment codes. Every origin a call names is looked up here; anything else
// is refused by name ("There are no shipments from ..."), never guessed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenor::domain {

/// An origin country where shipments are built.
struct Origin {
    std::string_view name;    // "Sri Lanka", as the client sends and shows it
    std::string_view code;    // "SL", the prefix of its shipment references
    char production_digit;    // digit 2 of its production garment codes
    char sample_digit_first;  // digit 2 of its sample codes for the first stage (+1, +2 next)
};

/// Every origin, in the order the client lists them.
const std::vector<Origin>& all_origins();

/// The origin named by `name` (blanks around and between words and letter case do not matter);
/// nothing when unknown.
const Origin* find_origin(std::string_view name);

/// The origin named by a client argument; refuses an empty or unknown origin.
const Origin& require_origin(std::string_view name);

/// "Sri Lanka" / "Bangladesh" (any letter case) -> the canonical name; nullopt otherwise.
std::optional<std::string> canonical_origin(const std::string& origin);

}  // namespace quenor::domain
