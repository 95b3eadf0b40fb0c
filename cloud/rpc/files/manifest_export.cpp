// The Excel workbook of a production shipment, built from the shipment id alone and the
// manifest as stored now (the page may show an older card).
#include "core/api_error.hpp"
#include "domain/files/manifest_workbook.hpp"
#include "rpc/server_functions.hpp"
#include "rpc/workspaces.hpp"

namespace quenor::rpc {

namespace {

std::string shipment_id_of(const std::string& body) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("shipment_id") || !j["shipment_id"].is_string() ||
        j["shipment_id"].get<std::string>().empty())
        throw refused(msg::kExportChooseShipment);
    return j["shipment_id"].get<std::string>();
}

}  // namespace

void register_manifest_export(ServerRegistry& r) {
    r.add({"quenor-vantle-manifest-export-v343",
           {domain::kWorkbookMediaType},
           kShipmentReaders,
           kBuyerOrCompany,
           store::TxMode::Read,
           [](ServerRequest& req) -> ServerReply {
               const std::string id = shipment_id_of(req.body);
               const auto shipment = domain::load_shipment_export(req.tx, req.actor, id);
               ServerReply reply;
               reply.content_type = domain::kWorkbookMediaType;
               reply.body = domain::manifest_workbook(shipment);
               reply.headers.push_back({"Cache-Control", "no-store"});
               return reply;
           }});
}

}  // namespace quenor::rpc
