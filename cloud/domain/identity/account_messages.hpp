// The sentences of company administration: the origins a call or a location names (QN301,
// QN302), accounts, buyers, locations, set-password links and the audit list (codes QN7xx),
// shared by the command line and the company console. Each refusal
// names the field it refuses. Listed in all_messages() (rpc/messages.cpp) through account_messages().
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
// Origins
inline constexpr Message kChooseOrigin{"QN301", "Choose Sri Lanka or Bangladesh first."};
// Text in braces, such as {origin}, is a placeholder filled by name when the message is raised, so
// a rename must match the caller's key.
inline constexpr Message kUnknownOrigin{"QN302",
                                        "There are no shipments from {origin}. Choose Sri Lanka or Bangladesh."};
// Accounts
inline constexpr Message kEmailInvalid{"QN701", "The e-mail {email} is not a valid address."};
inline constexpr Message kEmailTaken{"QN702", "An account with the e-mail {email} already exists."};
// The accepted roles are written into the sentence itself, so adding a role means editing this
// text.
inline constexpr Message kRoleUnknown{"QN703",
                                      "The role {role} is not known. Use buyer, group, owner, shipment_facility, "
                                      "inventory_manager, sales_erp or company."};
inline constexpr Message kBuyerCodeUnknown{"QN704", "There is no buyer with the code {code}."};
inline constexpr Message kBuyerAccountOneBuyer{"QN705", "A buyer account needs exactly one buyer."};
inline constexpr Message kCompanyAccountOneBuyer{"QN706", "A company account works for at most one buyer."};
// {role} is the role being created, so one message serves every staff role that needs a buyer.
inline constexpr Message kStaffNeedsBuyer{"QN707", "A {role} account needs the buyer it works for."};
inline constexpr Message kAccountNotFound{"QN708", "There is no account with the e-mail {email}."};
// The limits 8 and 1024 are fixed text here, not placeholders, so changing a limit means editing
// these sentences as well.
inline constexpr Message kPasswordTooShort{"QN709", "A password needs at least 8 characters."};
inline constexpr Message kPasswordTooLong{"QN710", "A password may have at most 1024 characters."};
// This is raised for the last active owner, whose account would otherwise leave no owner.
inline constexpr Message kLastOwner{"QN711", "{email} is the last active owner. Make another account an owner first."};
inline constexpr Message kNotYourself{
    "QN712", "You cannot disable the account you are signed in with, nor change its role or buyers."};
// {field} and {max} are both filled by the caller, so one code covers every length limit.
inline constexpr Message kFieldTooLong{"QN713", "The {field} may have at most {max} characters."};
// Unlike QN708, this names no e-mail; it serves lookups by account id.
inline constexpr Message kAccountIdUnknown{"QN714", "Account not found."};
inline constexpr Message kAccountDisabledNoLink{
    "QN715", "The account {email} is disabled. Enable it before sending it a set-password link."};

// Buyers
inline constexpr Message kBuyerCodeForm{"QN720", "The buyer code {code} needs 1 to 12 letters or digits."};
inline constexpr Message kBuyerNameRequired{"QN721", "The buyer name is required."};
inline constexpr Message kBuyerEmailInvalid{"QN722", "The buyer e-mail {email} is not a valid address."};
inline constexpr Message kBuyerCodeTaken{"QN723", "A buyer with the code {code} already exists."};

// Locations
inline constexpr Message kLocationNameRequired{"QN730", "The location name is required."};
inline constexpr Message kLocationTypeUnknown{"QN731",
                                              "The location type {type} is not known. Use warehouse, "
                                              "shipping_facility, retail_store, online_fulfilment or fabric_store."};
// Locations accept Canada as an origin, unlike shipments, whose origins QN301 and QN302 name only
// Sri Lanka and Bangladesh.
inline constexpr Message kLocationOriginUnknown{
    "QN732", "The location origin {origin} is not known. Use Canada, Sri Lanka or Bangladesh."};
inline constexpr Message kLocationNotFound{"QN733", "Location not found."};
inline constexpr Message kLocationBuyerInUse{"QN734", "{name} holds stock or shipments, so its buyer cannot change."};
// The wording points to retiring because deletion is refused while anything still refers to the
// location.
inline constexpr Message kLocationInUse{
    "QN735", "{name} holds stock, shipments or fabric rolls, so it cannot be deleted. Retire it instead."};
inline constexpr Message kLocationDefaultRetire{
    "QN736", "{name} is the default location. Make another location the default first."};
inline constexpr Message kLocationRetiredDefault{"QN737",
                                                 "A retired location cannot be the default. Return it to use first."};
// Names need only be unique per buyer, as the sentence says, so two buyers may each have a
// location with the same name.
inline constexpr Message kLocationNameTaken{"QN738", "There is already a location named {name} for this buyer."};

// Set-password links
inline constexpr Message kLinkInvalid{"QN740", "This set-password link is not valid. Ask the owner for a new one."};
// The three link refusals QN740 to QN742 end with the same advice, so the user is always sent back
// to the owner.
inline constexpr Message kLinkUsed{"QN741",
                                   "This set-password link has already been used. Ask the owner for a new one."};
inline constexpr Message kLinkExpired{"QN742", "This set-password link has expired. Ask the owner for a new one."};
inline constexpr Message kLinkOtherAccount{"QN743", "This set-password link belongs to another account."};
inline constexpr Message kLinkAccountDisabled{"QN744", "This account is disabled. Ask the owner to enable it."};
inline constexpr Message kPasswordSet{
    "QN745", "Your password is set. Sign in to Quenor Global Inventory with {email} and the new password."};

// The audit list
inline constexpr Message kAuditKindUnknown{
    "QN750",
    "The kind {kind} is not one of account, buyer, location, registry, correction, delete, stock_adjustment or close."};
// The example time is literal text showing the expected form; only {field} is filled.
inline constexpr Message kAuditTime{"QN751", "The {field} must be a time such as 2026-09-18T00:00:00.000Z."};

// The console document
inline constexpr Message kConsoleMissing{"QN760", "The company console has not been built on this server yet."};
}  // namespace msg

// Returns pointers to the inline constexpr messages above, which have static storage, so the
// pointers stay valid. All 39 messages appear once, in the order they are defined; a new message
// must be added here too to reach all_messages().
inline std::vector<const Message*> account_messages() {
    using namespace msg;
    return {&kChooseOrigin,
            &kUnknownOrigin,
            &kEmailInvalid,
            &kEmailTaken,
            &kRoleUnknown,
            &kBuyerCodeUnknown,
            &kBuyerAccountOneBuyer,
            &kCompanyAccountOneBuyer,
            &kStaffNeedsBuyer,
            &kAccountNotFound,
            &kPasswordTooShort,
            &kPasswordTooLong,
            &kLastOwner,
            &kNotYourself,
            &kFieldTooLong,
            &kAccountIdUnknown,
            &kAccountDisabledNoLink,
            &kBuyerCodeForm,
            &kBuyerNameRequired,
            &kBuyerEmailInvalid,
            &kBuyerCodeTaken,
            &kLocationNameRequired,
            &kLocationTypeUnknown,
            &kLocationOriginUnknown,
            &kLocationNotFound,
            &kLocationBuyerInUse,
            &kLocationInUse,
            &kLocationDefaultRetire,
            &kLocationRetiredDefault,
            &kLocationNameTaken,
            &kLinkInvalid,
            &kLinkUsed,
            &kLinkExpired,
            &kLinkOtherAccount,
            &kLinkAccountDisabled,
            &kPasswordSet,
            &kAuditKindUnknown,
            &kAuditTime,
            &kConsoleMissing};
}

}  // namespace quenor
