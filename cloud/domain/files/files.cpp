#include "domain/files/files.hpp"

#include "auth/jwt.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace quenor::domain {

namespace {
// Download links are signed with a key derived from the signing secret, so a link can never
// pass as an access token.
std::string link_key(const std::string& key) { return crypto::hmac_sha256(key, "storage-download-links"); }
// The name part of a stored path: letters, digits, dot, dash and underscore only.
std::string path_safe(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += (std::isalnum(c) || c == '.' || c == '-' || c == '_') ? static_cast<char>(c) : '_';
    return out.empty() ? "file" : out.substr(0, 120);
}
}  // namespace

std::string uri_component(const std::string& s) {
    static const char* hexd = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos)
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hexd[c >> 4];
            out += hexd[c & 15];
        }
    }
    return out;
}

StoredFile store_file(store::Tx& tx, const std::optional<std::string>& user_id, const std::string& bucket, const std::string& file_name,
                      const std::string& content_type, const std::string& bytes, int lifetime_s) {
    const std::int64_t now = now_epoch();
    tx.exec("DELETE FROM stored_files WHERE expires_at < ?1", {now});
    StoredFile f{bucket, crypto::base64url(crypto::random_bytes(24)) + "/" + path_safe(file_name), file_name,
                 content_type, bytes, now + lifetime_s};
    tx.exec(
        "INSERT INTO stored_files(id, bucket, path, file_name, content_type, bytes, size, user_id, created_at, expires_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {crypto::uuid_v4(), f.bucket, f.path, f.file_name, f.content_type, store::Blob{f.bytes},
         static_cast<std::int64_t>(bytes.size()), store::opt(user_id), now_iso(), f.expires_at});
    return f;
}

std::optional<StoredFile> find_file(store::Tx& tx, const std::string& bucket, const std::string& path) {
    auto r = tx.query_one(
        "SELECT file_name, content_type, bytes, expires_at FROM stored_files WHERE bucket = ?1 AND path = ?2 AND expires_at >= ?3",
        {bucket, path, now_epoch()});
    if (!r) return std::nullopt;
    return StoredFile{bucket, path, r->text("file_name"), r->text("content_type"), r->text("bytes"), r->integer("expires_at")};
}

std::string signed_download_url(const std::string& base_url, const std::string& key, const StoredFile& f) {
    const nlohmann::json claims = {{"url", f.bucket + "/" + f.path}, {"scope", "download"}, {"iat", now_epoch()},
                                   {"exp", f.expires_at}};
    return base_url + "/storage/v1/object/sign/" + f.bucket + "/" + f.path + "?token=" +
           auth::jwt_sign(claims, link_key(key)) + "&download=" + uri_component(f.file_name);
}

LinkCheck check_download_token(const std::string& token, const std::string& key, const std::string& bucket_and_path) {
    const auto r = auth::jwt_verify(token, link_key(key), now_epoch(), 0);
    if (r.status == auth::JwtStatus::Invalid) return LinkCheck::Invalid;
    if (r.status == auth::JwtStatus::Expired) return LinkCheck::Expired;
    // Claims of the wrong type (a numeric url, a list scope) make the link one we did not sign.
    for (const char* claim : {"scope", "url"})
        if (r.claims.contains(claim) && !r.claims[claim].is_string()) return LinkCheck::Invalid;
    if (r.claims.value("scope", "") != "download" || r.claims.value("url", "") != bucket_and_path)
        return LinkCheck::WrongObject;
    return LinkCheck::Valid;
}

}  // namespace quenor::domain
