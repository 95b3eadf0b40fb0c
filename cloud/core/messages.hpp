// Every sentence the service can show a user, in one catalogue.
//
// The client shows `message` unchanged, and it reacts to some words: a sign-in or context error
// containing "rate", "too many", "captcha" or the credential phrases gets a misleading sign-in
// text, and a scanner error containing "session" restarts the scanner session. The message lint
// test walks all_messages() (rpc/messages.hpp: these and every area's) and checks these rules.
//
// Codes: keep the prefix for grep; never reuse a retired number.
//   QN1xx request (JSON, arguments)   QN2xx access and buyer scope
//   QN3xx shipments and styles        QN4xx stock, scanner and sales
//   QN5xx fabric                      QN6xx files   QN9xx internal
// Codes that name the hosted wire (PGRST..., P0001) keep their hosted spelling.
#pragma once

#include <string_view>
#include <vector>

namespace quenor {

struct Message {
    std::string_view code;
    std::string_view text;  // a sentence for the user; "{name}" marks a value filled in at run time
};

namespace msg {
// Request
inline constexpr Message kInvalidJson{"PGRST102", "Empty or invalid json"};
inline constexpr Message kArgumentsNotObject{"QN101", "Arguments must be one JSON object."};
inline constexpr Message kArgumentText{"QN102", "The value for {name} must be text."};
inline constexpr Message kArgumentWhole{"QN103", "The value for {name} must be a whole number."};
inline constexpr Message kArgumentNumber{"QN104", "The value for {name} must be a number."};
inline constexpr Message kArgumentBool{"QN105", "The value for {name} must be true or false."};
inline constexpr Message kArgumentId{"QN106", "The value for {name} must be an id."};
inline constexpr Message kArgumentList{"QN107", "The value for {name} must be a list."};
inline constexpr Message kArgumentObject{"QN108", "The value for {name} must be an object."};
inline constexpr Message kArgumentRequired{"QN109", "The value for {name} is required."};
inline constexpr Message kArgumentTooLong{"QN110", "The {field} may be at most {limit} characters long."};
inline constexpr Message kBodyTooLarge{"QN111", "The request is too large."};
inline constexpr Message kBodiesBusy{"QN112", "The cloud is busy receiving other uploads. Try again in a moment."};
inline constexpr Message kBodyTooSlow{
    "QN113", "The request arrived too slowly and was stopped. Check the connection and try again."};
inline constexpr Message kArgumentControl{"QN120", "The {field} may not contain control characters (such as NUL, tab or a line break)."};
inline constexpr Message kUnknownFunction{"PGRST202", "Could not find the function public.{name}({args}) in the schema cache"};
inline constexpr Message kWrongMethod{"PGRST101", "Cannot use the {method} method on RPC"};

// Access and buyer scope
inline constexpr Message kJwtExpired{"PGRST303", "JWT expired"};
inline constexpr Message kJwtInvalid{"PGRST301", "Invalid JWT"};
inline constexpr Message kNotPermitted{"QN201", "Not permitted for this account."};
inline constexpr Message kNoBuyerAccess{"QN202", "You do not have access to this Buyer."};
inline constexpr Message kChooseBuyer{"QN203", "Choose a Buyer first."};
inline constexpr Message kNoBuyerLinked{"QN204", "This account is not linked to a Buyer."};
inline constexpr Message kBuyerNotFound{"QN205", "Buyer not found."};

// Scanner
inline constexpr Message kDeviceRequired{"QN401", "A device id is required to start scanning."};
// The only message allowed to name the scanner session: the client restarts its session on it.
inline constexpr Message kScannerSessionInvalid{"QN402", "Scanner session is closed or invalid."};

// Fabric
inline constexpr Message kOneClickWorkspace{"QN501", "This workspace cannot be opened with one click."};

// Files
inline constexpr Message kFileTooLarge{"QN601", "The file is larger than {limit} and cannot be handed over."};
inline constexpr Message kFileNameMissing{"QN602", "The file has no name."};
inline constexpr Message kFileEmpty{"QN603", "The file is empty."};
inline constexpr Message kExportChooseShipment{"QN604", "Choose a shipment to export."};

// Internal
inline constexpr Message kInternal{"QN901", "The cloud could not complete this request. Nothing was changed."};
inline constexpr Message kConflict{"QN902", "Another change was saved at the same moment. Nothing was changed; try again."};
inline constexpr Message kNoRoute{"NOT_FOUND", "no Route matched with those values"};
inline constexpr Message kPageMissing{"QN904", "The app page has not been built on this server yet."};
inline constexpr Message kMetricsRefused{"QN905", "The metrics are open to this machine, or with the metrics token."};
}  // namespace msg

// The messages of this file. The whole catalogue, with every area's messages, is assembled above
// the domain by all_messages() in rpc/messages.hpp, so the core depends on no area.
std::vector<const Message*> core_messages();

// The one message that may contain the word "session".
inline bool may_name_session(const Message& m) { return m.code == msg::kScannerSessionInvalid.code; }

}  // namespace quenor
