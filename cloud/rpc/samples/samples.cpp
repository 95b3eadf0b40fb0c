// Sample drafts of the shipment workspace: registering a development style, the sample EAN-13
// preview, adding and scanning samples into the shared open sample draft, line quantities and
// confirmation. (The sample lists and details every workspace reads are with the shipments.)
#include "domain/samples/sample_drafts.hpp"
#include "domain/shipments/sample_shipments.hpp"
#include "rpc/add_events.hpp"
#include "rpc/registry.hpp"
#include "rpc/shipments/sample_lines.hpp"
#include "rpc/workspaces.hpp"

namespace quenor::rpc {

namespace {

// A sample line as a preview answers it; an add, a scan or a quantity also names the draft and
// answers the line's quantity and a sentence.
const Shape kLineAnswer = ans::object({{"origin", ans::text},
                                       {"origin_country", ans::text},
                                       {"barcode", ans::text},
                                       {"sample_sku", ans::text},
                                       {"style_code", ans::text},
                                       {"colour", ans::text},
                                       {"colour_slot", ans::integer},
                                       {"sample_stage", ans::text},
                                       {"sample_label", ans::text},
                                       {"size", ans::text},
                                       ans::sometimes("sample_shipment_id", ans::text),
                                       ans::sometimes("quantity", ans::integer),
                                       ans::sometimes("message", ans::text)});

// Builds the fields kLineAnswer declares from a domain answer. origin_country repeats origin and
// sample_sku repeats barcode, so the answer carries each of these values under both names.
json line_json(const domain::SampleLineAnswer& a) {
    json out = {{"origin", a.origin},
                {"origin_country", a.origin},
                {"barcode", a.barcode},
                {"sample_sku", a.barcode},
                {"style_code", a.style_code},
                {"colour", a.colour},
                {"colour_slot", a.colour_slot},
                {"sample_stage", a.stage},
                {"sample_label", a.sample_label},
                {"size", a.size}};
    // Only an answer tied to a draft carries the draft's id, the quantity and the sentence. A
    // preview leaves sample_shipment_id empty, so these three fields, which kLineAnswer marks as
    // sometimes, stay out of its answer.
    if (!a.sample_shipment_id.empty()) {
        out["sample_shipment_id"] = a.sample_shipment_id;
        out["quantity"] = a.quantity;
        out["message"] = a.message;
    }
    return out;
}

// The answer to an add or scan (add_answer). `line` is absent when the add emptied the line.
const Shape kAddAnswer =
    ans::with(kLineAnswer, {ans::sometimes("line", sample_line_shape()),
                            {"revision", ans::integer},
                            {"totals", ans::object({{"pieces", ans::integer}, {"lines", ans::integer}})},
                            {"changes_from", ans::integer},
                            {"changes_complete", ans::boolean},
                            {"changes", ans::list(sample_line_shape())}});

// The answer to an add or scan: the line as before, and what the device draws next without
// reading the draft again (the draft's revision, totals and the lines changed since the revision
// it sent; `changes_complete` false: read the draft again).
json add_answer(Call& call, const domain::SampleLineAnswer& a) {
    // Starts from the plain line answer and adds the draft's state on top, so the fields
    // kAddAnswer takes from kLineAnswer are always filled first.
    json out = line_json(a);
    // Asks the domain for the draft's changes. It passes the draft the add landed in and the
    // line's barcode, plus the draft id the page sent and the revision it last drew, and both of
    // those are read as optional arguments.
    const auto c = domain::sample_draft_changes(call.tx, a.sample_shipment_id, a.barcode,
                                                call.text("p_sample_shipment_id"), call.integer("p_since_revision"));
    json changed = json::array();
    // Each changed line is written with sample_line_json, the same shape as `line`, so the device
    // can put it in place of the line it already holds.
    for (const auto& l : c.changed) changed.push_back(sample_line_json(l));
    if (c.line) out["line"] = sample_line_json(*c.line);
    out["revision"] = c.window.revision;
    // The draft's totals after this add, as sample_draft_changes counted them.
    out["totals"] = {{"pieces", c.pieces}, {"lines", c.lines}};
    out["changes_from"] = c.window.from;
    out["changes_complete"] = c.window.complete;
    out["changes"] = changed;
    return out;
}

// The text arguments of a sample choice, kept alive while the choice refers to them.
struct ChoiceArgs {
    // The fields are in the order choice_args fills them: origin, style, stage, size, then slot.
    // choice() passes them on in the order SampleChoice takes, with the slot third.
    std::string origin, style, stage, size;
    long long slot = 0;
    domain::SampleChoice choice() const { return {origin, style, slot, stage, size}; }
};

// Reads the choice arguments. An absent text becomes empty and an absent colour slot becomes 0, so
// every field of the choice is set.
ChoiceArgs choice_args(const Call& call) {
    return {call.text("p_origin_country").value_or(""), call.text("p_style_code").value_or(""),
            call.text("p_sample_stage").value_or(""), call.text("p_size").value_or(""),
            call.integer("p_colour_slot").value_or(0)};
}

// The choice parameters that the preview and the add share: four texts capped at the code length,
// none of them required, and the colour slot as an integer. draft_add copies this list and extends
// it.
const std::vector<Param> kChoiceParams = {{"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
                                          {"p_style_code", Type::Text, nullptr, false, text_limit::kCode},
                                          {"p_sample_stage", Type::Text, nullptr, false, text_limit::kCode},
                                          {"p_size", Type::Text, nullptr, false, text_limit::kCode},
                                          {"p_colour_slot", Type::Integer}};

// Registers a development style for the caller's buyer. The origin and the style code become empty
// text when absent, while the style name is handed to the domain as an optional, unchanged.
Function style_register() {
    return {"quenor_sample_style_register_v347",
            {{"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
             {"p_style_code", Type::Text, nullptr, false, text_limit::kCode},
             {"p_style_name", Type::Text, nullptr, false, text_limit::kName}},
            ans::object({{"style_code", ans::text},
                         {"new_style", ans::boolean},
                         {"department", ans::text},
                         {"message", ans::text}}),
            kShipmentDesk,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                const auto r =
                    domain::register_sample_style(call.tx, call.actor, call.text("p_origin_country").value_or(""),
                                                  call.text("p_style_code").value_or(""), call.text("p_style_name"));
                return {{"style_code", r.style_code},
                        {"new_style", r.new_style},
                        {"department", r.department},
                        {"message", r.message}};
            }};
}

// Previews the sample a choice would give, without writing: the transaction is read-only. The
// domain answer carries no draft id, so line_json leaves out the draft fields.
Function sku_preview() {
    return {"quenor_sample_sku_preview_v417",
            kChoiceParams,
            kLineAnswer,
            kShipmentDesk,
            kOneBuyer,
            store::TxMode::Read,
            [](Call& call) -> json {
                const ChoiceArgs args = choice_args(call);
                return line_json(domain::preview_sample(call.tx, call.actor, args.choice()));
            }};
}

Function draft_add() {
    // Works on a copy, so kChoiceParams itself stays the five parameters the preview declares.
    std::vector<Param> params = kChoiceParams;
    // The page sends its draft id; the open draft is found by buyer and origin (sample_drafts.hpp).
    params.insert(params.begin(), {"p_sample_shipment_id", Type::Id});
    // A missing quantity falls back to 1 here, and the handler's value_or(1) gives the same number
    // if the argument still arrives empty.
    params.push_back({"p_qty", Type::Integer, 1});
    // The revision the page last drew. add_answer passes it to sample_draft_changes, which works
    // out which changed lines to send back.
    params.push_back({"p_since_revision", Type::Integer});
    params.push_back(kEventIdParam);
    return {"quenor_sample_shipment_draft_add_v417",
            params,
            kAddAnswer,
            kShipmentDesk,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                // The add runs as a callback handed to add_once together with the call, the same
                // way scan's does. The callback answers with add_answer.
                return add_once(call, [](Call& call) {
                    const ChoiceArgs args = choice_args(call);
                    // For example, a choice sent with no p_qty reaches add_sample with a quantity
                    // of 1.
                    return add_answer(call, domain::add_sample(call.tx, call.actor, args.choice(),
                                                               call.integer("p_qty").value_or(1)));
                });
            }};
}

// Adds a sample by a scanned code instead of a choice. The origin, the code and the quantity (1
// when absent) go to scan_sample, and the answer has the same shape as an add.
Function scan() {
    return {"quenor_sample_shipment_scan_v417",
            {{"p_sample_shipment_id", Type::Id},
             {"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
             {"p_code", Type::Text, nullptr, false, text_limit::kCode},
             {"p_qty", Type::Integer, 1},
             {"p_since_revision", Type::Integer},
             kEventIdParam},
            kAddAnswer,
            kShipmentDesk,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                return add_once(call, [](Call& call) {
                    return add_answer(
                        call, domain::scan_sample(call.tx, call.actor, call.text("p_origin_country").value_or(""),
                                                  call.text("p_code").value_or(""), call.integer("p_qty").value_or(1)));
                });
            }};
}

// Sets a line's quantity in a named draft. The draft id and the quantity are required and are read
// with need_text and need_integer. The sku may be absent, and then it reaches the domain as empty
// text. The answer is the plain line, without the draft's changes.
Function set_qty() {
    return {"quenor_sample_shipment_set_qty_v347",
            {{"p_sample_shipment_id", Type::Id, nullptr, true},
             {"p_sample_sku", Type::Text, nullptr, false, text_limit::kCode},
             {"p_qty", Type::Integer, nullptr, true}},
            kLineAnswer,
            kShipmentDesk,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                return line_json(
                    domain::set_sample_quantity(call.tx, call.actor, call.need_text("p_sample_shipment_id"),
                                                call.text("p_sample_sku").value_or(""), call.need_integer("p_qty")));
            }};
}

// Confirms a draft. The client request id is optional and is passed on as it came. The answer
// gives the draft id twice, as sample_shipment_id and as id, next to the reference, the status,
// the two timestamps and the counts the domain returned.
Function confirm() {
    return {"quenor_sample_shipment_confirm_v347",
            {{"p_sample_shipment_id", Type::Id, nullptr, true},
             {"p_client_request_id", Type::Text, nullptr, false, text_limit::kEventId}},
            ans::object({{"sample_shipment_id", ans::text},
                         {"id", ans::text},
                         {"reference", ans::text},
                         {"status", ans::text},
                         {"confirmed_at", ans::text},
                         {"dispatched_at", ans::text},
                         {"pieces", ans::integer},
                         {"lines", ans::integer},
                         {"message", ans::text}}),
            kShipmentDesk,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                const auto c = domain::confirm_samples(call.tx, call.actor, call.need_text("p_sample_shipment_id"),
                                                       call.text("p_client_request_id"));
                return {{"sample_shipment_id", c.sample_shipment_id},
                        {"id", c.sample_shipment_id},
                        {"reference", c.reference},
                        {"status", c.status},
                        {"confirmed_at", c.confirmed_at},
                        {"dispatched_at", c.dispatched_at},
                        {"pieces", c.pieces},
                        {"lines", c.lines},
                        {"message", c.message}};
            }};
}

}  // namespace

void register_samples(Registry& r) {
    // Each declaration is built, copied out of the initialiser list into f, and moved into the
    // registry in the order listed.
    for (auto f : {style_register(), sku_preview(), draft_add(), scan(), set_qty(), confirm()}) r.add(std::move(f));
}

}  // namespace quenor::rpc
