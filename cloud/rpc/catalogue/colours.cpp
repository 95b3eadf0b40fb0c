// The colour slots of a style, as the shipment and inventory workspaces edit them: the options
// of a style, saving a colour (or one of the two colour commands: a slot rename and an audited
// manifest removal), renaming and deleting.
#include <variant>

#include "core/api_error.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/shipments/colour_changes.hpp"
#include "domain/shipments/shipments.hpp"
#include "rpc/registry.hpp"
#include "rpc/workspaces.hpp"

namespace quenor::rpc {

namespace {

// Roles is combined with |, so saving and renaming a colour are open to the shipment desk plus the
// inventory manager, while options and delete stay with kShipmentDesk.
constexpr domain::Roles kColourWriters = kShipmentDesk | domain::Role::InventoryManager;

// The answer of a dedicated rename; colour_answer_json must write exactly these four keys, because
// the test support rejects undeclared or missing ones.
const Shape kColourAnswer = ans::object(
    {{"style_code", ans::text}, {"colour", ans::text}, {"colour_slot", ans::integer}, {"message", ans::text}});

// Converts the domain result field by field into the keys kColourAnswer declares.
json colour_answer_json(const domain::ColourAnswer& a) {
    return {{"style_code", a.style_code}, {"colour", a.colour}, {"colour_slot", a.colour_slot}, {"message", a.message}};
}

// Read-only transaction; each function is registered with its name, arguments, answer shape,
// roles, buyer scope, transaction mode and handler, in that order.
Function colour_options() {
    return {"quenor_shipment_colour_options_v326",
            {{"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
             {"p_style_code", Type::Text, nullptr, false, text_limit::kCode}},
            ans::object({{"style_code", ans::or_null(ans::text)},
                         {"rows", ans::list(ans::object({{"colour", ans::text}, {"colour_slot", ans::integer}}))}}),
            kShipmentDesk,
            kOneBuyer,
            store::TxMode::Read,
            [](Call& call) -> json {
                // A missing origin reaches require_origin as empty text, and it is resolved before
                // any read of the style.
                const auto& origin = domain::require_origin(call.text("p_origin_country").value_or(""));
                const auto options =
                    domain::colour_options(call.tx, call.actor, origin, call.text("p_style_code").value_or(""));
                json rows = json::array();
                for (const auto& o : options.rows) rows.push_back({{"colour", o.colour}, {"colour_slot", o.slot}});
                // The declared shape lets style_code be null, while each option row always has a
                // colour and a slot.
                return {{"style_code", opt(options.style_code)}, {"rows", rows}};
            }};
}

// A colour name, or one of the two colour commands (rename; audited manifest removal).
Function colour_save() {
    return {"quenor_shipment_colour_save_v326",
            {{"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
             {"p_style_code", Type::Text, nullptr, false, text_limit::kCode},
             {"p_colour", Type::Text},
             {"p_colour_slot", Type::Integer}},
            // A plain colour or a rename answers the colour; a manifest removal its line.
            ans::object({ans::sometimes("style_code", ans::text),
                         ans::sometimes("colour", ans::text),
                         ans::sometimes("colour_slot", ans::integer),
                         {"message", ans::text},
                         ans::sometimes("shipment_id", ans::text),
                         ans::sometimes("barcode", ans::text)}),
            kColourWriters,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                const domain::Actor& actor = call.actor;
                const std::string origin_text = call.text("p_origin_country").value_or("");
                const std::string style = call.text("p_style_code").value_or("");
                // A missing slot is passed on as 0.
                const long long slot = call.integer("p_colour_slot").value_or(0);
                // parse_colour_argument sorts the p_colour text into a refusal, a manifest
                // removal, a rename command or a plain colour, and the checks below take them in
                // that order.
                const auto arg = domain::parse_colour_argument(call.text("p_colour").value_or(""));
                // A refusal carries its own code and message and answers 400 through
                // ErrorKind::Refused, before anything is written.
                if (const auto* no = std::get_if<domain::ColourRefusal>(&arg))
                    throw ApiError(ErrorKind::Refused, std::string(no->code), no->message);
                // The manifest removal runs before require_origin and receives the raw origin
                // text, and its answer has only the message, shipment_id and barcode fields that
                // the shape marks as sometimes present.
                if (const auto* remove = std::get_if<domain::ManifestRemoveCommand>(&arg)) {
                    const std::string message =
                        domain::remove_from_manifest(call.tx, actor, *remove, origin_text, style, slot);
                    return {{"message", message}, {"shipment_id", remove->shipment_id}, {"barcode", remove->barcode}};
                }
                // From here on, both a rename and a plain colour need a known origin.
                const auto& origin = domain::require_origin(origin_text);
                // Uses the same domain call as colour_rename, told apart only by the label
                // "rename_command" instead of "rename".
                if (const auto* rename = std::get_if<domain::RenameCommand>(&arg))
                    return colour_answer_json(domain::rename_colour(call.tx, actor, origin, style, slot,
                                                                    rename->new_colour, "rename_command"));
                // std::get assumes every other alternative was handled above; any other remaining
                // alternative would throw std::bad_variant_access.
                return colour_answer_json(domain::save_colour(call.tx, actor, origin, style,
                                                              std::get<domain::PlainColour>(arg).colour, slot));
            }};
}

// The dedicated rename takes the new name as its own argument, limited to kName, instead of as a
// command inside p_colour.
Function colour_rename() {
    return {"quenor_shipment_colour_rename_v405",
            {{"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
             {"p_style_code", Type::Text, nullptr, false, text_limit::kCode},
             {"p_colour_slot", Type::Integer},
             {"p_new_colour", Type::Text, nullptr, false, text_limit::kName}},
            kColourAnswer,
            kColourWriters,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                const domain::Actor& actor = call.actor;
                const auto& origin = domain::require_origin(call.text("p_origin_country").value_or(""));
                return colour_answer_json(domain::rename_colour(
                    call.tx, actor, origin, call.text("p_style_code").value_or(""),
                    call.integer("p_colour_slot").value_or(0), call.text("p_new_colour").value_or(""), "rename"));
            }};
}

// Deleting stays with kShipmentDesk: unlike saving and renaming, the inventory manager cannot do
// it.
Function colour_delete() {
    return {"quenor_shipment_colour_delete_v405",
            {{"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
             {"p_style_code", Type::Text, nullptr, false, text_limit::kCode},
             {"p_colour_slot", Type::Integer}},
            ans::object({{"message", ans::text}, {"colour_slot", ans::integer}}),
            kShipmentDesk,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                const domain::Actor& actor = call.actor;
                const auto& origin = domain::require_origin(call.text("p_origin_country").value_or(""));
                const long long slot = call.integer("p_colour_slot").value_or(0);
                // The answer echoes the slot as the caller sent it, 0 when it was missing, beside
                // the domain's message.
                return {{"message",
                         domain::delete_colour(call.tx, actor, origin, call.text("p_style_code").value_or(""), slot)},
                        {"colour_slot", slot}};
            }};
}

}  // namespace

void register_colours(Registry& r) {
    // Each Function is copied out of the initializer list, whose elements are const, and then
    // moved into the registry.
    for (auto f : {colour_options(), colour_save(), colour_rename(), colour_delete()}) r.add(std::move(f));
}

}  // namespace quenor::rpc
