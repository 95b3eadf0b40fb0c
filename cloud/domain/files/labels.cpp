/*
 * Builds the label sets for a production shipment, a sample shipment and a fabric lot. Each loader
 * reads its source, turns every line or roll into a LabelFace with a copy count, and adds the
 * copies into the set's count. Each loader ends with check_set, which refuses an empty set, any
 * run whose barcode is not a valid EAN-13, and a set beyond kMostLabelsPerFile. A names vector is
 * filled in step with runs so that a refusal can name the line at fault.
 */
#include "domain/files/labels.hpp"

#include "core/api_error.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/fabric/roll_status.hpp"
#include "domain/files/export_values.hpp"
#include "domain/files/label_messages.hpp"
#include "domain/files/manifest_workbook.hpp"
#include "domain/shipments/sample_shipments.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"

namespace quenor::domain {
namespace {

// Every label's code must be a printable EAN-13, and the whole set must fit one file.
void check_set(const LabelSet& set, const std::vector<std::string>& names) {
    // names must hold one entry per run, in the same order, because a bad barcode at run i is
    // reported as names[i]. Every loader below pushes to both vectors in the same loop step.
    if (set.runs.empty()) throw refused(msg::kLabelsNoLines);
    for (std::size_t i = 0; i < set.runs.size(); ++i)
        if (!is_valid_ean13(set.runs[i].face.barcode)) throw refused(msg::kLabelsNoBarcode, {{"sku", names[i]}});
    // The count is checked only after every barcode, so a set that is both too large and holds a
    // bad code is refused for the code.
    if (set.count > kMostLabelsPerFile)
        throw refused(msg::kLabelsTooMany,
                      {{"count", std::to_string(set.count)}, {"most", std::to_string(kMostLabelsPerFile)}});
}

// The table name is joined into the SQL text rather than bound, and the callers here pass only
// literal names. The id is bound as ?1, and a missing row gives an empty buyer code.
std::string buyer_code_of(store::Tx& tx, const char* table, const std::string& id) {
    const auto row = tx.query_one(
        std::string("SELECT b.code AS code FROM ") + table + " s JOIN buyers b ON b.id = s.client_id WHERE s.id = ?1",
        {id});
    return row ? row->text("code") : "";
}

}  // namespace

LabelSet shipment_labels(store::Tx& tx, const Actor& actor, const std::string& shipment_id) {
    const ShipmentExport shipment = load_shipment_export(tx, actor, shipment_id);
    // load_shipment_export has already turned a draft into "not found" for the owner, so only
    // other roles reach this refusal.
    if (is_building(shipment.summary.status)) throw refused(msg::kLabelsDraft);
    const std::string buyer = buyer_code_of(tx, "shipments", shipment.summary.id);
    LabelSet set;
    set.name = shipment.summary.reference;
    std::vector<std::string> names;
    for (const auto& line : shipment.rows) {
        // Face order is barcode, title (style), corner (size), detail (colour), note (buyer code);
        // the tag stays empty, so production labels carry no reverse tag.
        LabelFace face{line.barcode, export_style_code(line.style_code), line.size, colour_display(line.colour), buyer};
        // print_qty is the manifest's Print Qty, so the labels match the workbook's column for the
        // same line.
        set.runs.push_back({std::move(face), line.print_qty});
        set.count += line.print_qty;
        names.push_back(line.barcode);
    }
    check_set(set, names);
    return set;
}

// A draft for the owner is "not found" rather than refused, so the owner learns nothing of drafts;
// other roles are told to confirm first.
LabelSet sample_labels(store::Tx& tx, const Actor& actor, const std::string& sample_shipment_id) {
    SampleDetail detail = sample_shipment_detail(tx, actor, sample_shipment_id);
    if (is_building(detail.summary.status)) {
        if (actor.role() == Role::Owner) throw not_found(msg::kSampleShipmentNotFound);  // the owner sees no drafts
        throw refused(msg::kSampleLabelsDraft);
    }
    const std::string buyer = buyer_code_of(tx, "sample_shipments", detail.summary.id);
    LabelSet set;
    set.name = detail.summary.reference;
    std::vector<std::string> names;
    // The rows are moved into sample_export_order, so detail.rows is empty afterwards; the summary
    // fields were already read above.
    for (auto& line : sample_export_order(std::move(detail.rows))) {
        const std::string colour = line.colour.empty() ? "Unspecified" : colour_display(line.colour);
        // With stage code FIT the tag reads "SAMPLE FIT"; with no stage it is plain "SAMPLE".
        const std::string tag = line.sample_stage_code.empty() ? "SAMPLE" : "SAMPLE " + line.sample_stage_code;
        LabelFace face{line.barcode, export_style_code(line.style_code), line.size, colour, buyer, tag};
        // print_quantity turns the sample quantity into a label count, so a sample line gets
        // spares the same way as a garment line.
        const std::int64_t copies = print_quantity(line.quantity);
        set.runs.push_back({std::move(face), copies});
        set.count += copies;
        // A sample line without a barcode is named in a refusal by its sample SKU, so the refusal
        // still points to a line.
        names.push_back(line.barcode.empty() ? line.sample_sku : line.barcode);
    }
    check_set(set, names);
    return set;
}

LabelSet fabric_lot_labels(store::Tx& tx, const std::string& lot_id) {
    const auto lot =
        tx.query_one("SELECT fabric_code, fabric_name, colour, unit FROM fabric_lots WHERE id = ?1", {lot_id});
    // This loader takes no actor and checks only that the lot exists.
    if (!lot) throw not_found(msg::kFabricLotNotFound);
    const std::string colour = lot->text("colour");
    // With a fabric name and a colour this reads "name · colour"; with no colour it is the fabric
    // name alone.
    const std::string fabric = lot->text("fabric_name") + (colour.empty() ? "" : " · " + colour);
    const std::string unit = lot->text("unit");
    LabelSet set;
    set.name = lot->text("fabric_code");
    const auto rolls = tx.query(
        "SELECT roll_no, barcode, initial_micro FROM fabric_rolls WHERE lot_id = ?1 ORDER BY roll_no", {lot_id});
    std::vector<std::string> names;
    for (const auto& roll : rolls) {
        // The total in "ROLL n/total" is the number of rows read, so the third of twelve rolls
        // reads "ROLL 3/12". The corner shows the length as received with the lot's unit.
        LabelFace face{roll.text("barcode"), set.name, qty_text(roll.integer("initial_micro")) + " " + unit, fabric,
                       "ROLL " + std::to_string(roll.integer("roll_no")) + "/" + std::to_string(rolls.size())};
        set.runs.push_back({std::move(face), 1});
        ++set.count;
        names.push_back(roll.text("barcode"));
    }
    check_set(set, names);
    return set;
}

}  // namespace quenor::domain
