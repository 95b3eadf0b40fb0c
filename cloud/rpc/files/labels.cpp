// Labels as a PDF, built by the cloud from the records as they are now (the page may show an
// older card): garment labels of a confirmed production or sample shipment, and roll labels of a
// fabric lot. The body names the records and the layout, "a4" (the A4 sheet of 3 x 8, the
// default) or "50x30" (single labels for thermal printers).
#include "domain/files/labels.hpp"

#include <optional>

#include "core/api_error.hpp"
#include "domain/files/label_messages.hpp"
#include "rpc/server_functions.hpp"
#include "rpc/workspaces.hpp"

namespace quenor::rpc {

namespace {

using nlohmann::json;

json body_of(const std::string& body) {
    json j = json::parse(body, nullptr, false);
    return j.is_object() ? j : json::object();
}

// The non-empty text of `field`, if the body has one.
std::optional<std::string> id_in(const json& body, const char* field) {
    if (!body.contains(field) || !body[field].is_string() || body[field].get<std::string>().empty())
        return std::nullopt;
    return body[field].get<std::string>();
}

domain::LabelLayout layout_in(const json& body) {
    if (!body.contains("layout") || body["layout"].is_null()) return domain::LabelLayout::A4Sheet;
    const auto layout =
        body["layout"].is_string() ? domain::label_layout_named(body["layout"].get<std::string>()) : std::nullopt;
    if (!layout) throw refused(msg::kLabelsLayout);
    return *layout;
}

ServerReply pdf_reply(const domain::LabelSet& set, domain::LabelLayout layout) {
    ServerReply reply;
    reply.content_type = domain::kPdfMediaType;
    reply.body = domain::labels_pdf(set.runs, layout, "Labels " + set.name);
    reply.headers.push_back({"Cache-Control", "no-store"});
    return reply;
}

}  // namespace

void register_labels(ServerRegistry& r) {
    // {"shipment_id": id} for a production shipment, or {"sample_shipment_id": id}; "layout".
    r.add({"quenor-vantle-labels-v431",
           {domain::kPdfMediaType},
           kShipmentReaders,
           kBuyerOrCompany,
           store::TxMode::Read,
           [](ServerRequest& req) -> ServerReply {
               const json body = body_of(req.body);
               const auto shipment = id_in(body, "shipment_id");
               const auto sample = id_in(body, "sample_shipment_id");
               if (!shipment && !sample) throw refused(msg::kLabelsChooseShipment);
               const domain::LabelLayout layout = layout_in(body);
               return pdf_reply(shipment ? domain::shipment_labels(req.tx, req.actor, *shipment)
                                         : domain::sample_labels(req.tx, req.actor, *sample),
                                layout);
           }});
    // {"lot_id": id, "layout": ...}: one label per roll.
    r.add({"quenor-vantle-fabric-labels-v431",
           {domain::kPdfMediaType},
           kFabricOnly,
           kUnscoped,
           store::TxMode::Read,
           [](ServerRequest& req) -> ServerReply {
               const json body = body_of(req.body);
               const auto lot = id_in(body, "lot_id");
               if (!lot) throw refused(msg::kLabelsChooseLot);
               const domain::LabelLayout layout = layout_in(body);
               return pdf_reply(domain::fabric_lot_labels(req.tx, *lot), layout);
           }});
}

}  // namespace quenor::rpc
