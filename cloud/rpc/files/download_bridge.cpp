// The download hand-off: a file made on a device is stored here with its name and media type,
// and the answer is a signed, expiring link that any instance serves (the bytes are in the
// database) as an attachment under the original name. Expired files are removed on each store.
#include "core/api_error.hpp"
#include "domain/files/files.hpp"
#include "rpc/server_functions.hpp"

namespace quenor::rpc {

void register_download_bridge(ServerRegistry& r) {
    r.add({"quenor-vantle-download-bridge-v367",
           {"application/json", ans::object({{"url", ans::text}})},
           domain::kEveryRole,
           kUnscoped,
           store::TxMode::Write,
           [](ServerRequest& req) -> ServerReply {
               if (req.body.size() > req.settings.max_file_bytes)
                   throw quenor::error(ErrorKind::TooLarge, msg::kFileTooLarge,
                                       {{"limit", domain::size_limit_text(req.settings.max_file_bytes)}});
               if (req.body.empty()) throw refused(msg::kFileEmpty);
               if (req.file_name.empty()) throw refused(msg::kFileNameMissing);
               const domain::StoredFile f = domain::store_file(
                   req.tx, req.actor.user_id, "exports", domain::clean_file_name(req.file_name),
                   domain::clean_media_type(req.content_type), req.body, req.settings.download_link_lifetime_s);
               return json_reply({{"url", domain::signed_download_url(req.base_url, req.auth.signing_key(), f)}});
           },
           BodyKind::File});
}

}  // namespace quenor::rpc
