/*
 * Stores uploaded bytes in the database under a random path, looks them up while they are
 * unexpired, and issues and checks signed download links to them. store_file first deletes expired
 * records and their pieces, then writes one record with an empty bytes column plus the data split
 * into kFilePieceBytes pieces numbered from 0. find_file and file_piece read these back by bucket,
 * path and piece index. signed_download_url signs a token with the key from link_key, and
 * check_download_token verifies it with that same derived key against the requested bucket and
 * path.
 */
#include "domain/files/files.hpp"

#include <regex>

#include "auth/jwt.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::domain {

namespace {
// Download links are signed with a key derived from the signing secret, so a link can never
// pass as an access token.
std::string link_key(const std::string& key) { return crypto::hmac_sha256(key, "storage-download-links"); }
// The name part of a stored path: letters, digits, dot, dash and underscore only.
std::string path_safe(const std::string& name) {
    // Each byte outside the allowed set becomes one "_", so the two UTF-8 bytes of "é.csv" give
    // "__.csv"; the result is cut to 120 bytes.
    std::string out;
    for (unsigned char c : name) out += (std::isalnum(c) || c == '.' || c == '-' || c == '_') ? static_cast<char>(c) : '_';
    return out.empty() ? "file" : out.substr(0, 120);
}
}  // namespace

// Example: "C:\\tmp\\..report.csv " keeps "..report.csv " after the last backslash, loses the
// leading dots, then the trailing blank, giving "report.csv".
std::string clean_file_name(const std::string& sent) {
    const auto slash = sent.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? sent : sent.substr(slash + 1);
    std::string out;
    for (unsigned char c : base)
        if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
    const auto first = out.find_first_not_of(". ");
    out = first == std::string::npos ? "" : out.substr(first);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    constexpr std::size_t kMostBytes = 150;
    if (out.size() > kMostBytes) {
        std::size_t cut = kMostBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        out.resize(cut);
    }
    return out.empty() ? "download" : out;
}

std::string clean_media_type(const std::string& sent) {
    // type "/" subtype, then optional parameters of printable characters (RFC 9110 tokens).
    static const std::regex media(R"(^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+(\s*;\s*[A-Za-z0-9!#$&^_.+-]+=("[ -~]*"|[A-Za-z0-9!#$&^_.+-]+))*$)");
    const std::string t = trim(sent);
    // A text over 200 bytes, or one that does not match, falls back to the generic binary type.
    return t.size() <= 200 && std::regex_match(t, media) ? t : "application/octet-stream";
}

std::string size_limit_text(std::size_t bytes) {
    // mb is 1048576: 26214400 bytes give "25 MB", 1000000 bytes give "1000000 bytes".
    constexpr std::size_t mb = 1 << 20;
    return bytes % mb == 0 ? std::to_string(bytes / mb) + " MB" : std::to_string(bytes) + " bytes";
}

std::string uri_component(const std::string& s) {
    static const char* hexd = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Only these characters pass as they are; every other byte becomes %XX in upper-case hex,
        // so a blank gives "%20" and "é" gives "%C3%A9".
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

StoredFile store_file(store::Tx& tx, const std::optional<std::string>& user_id, const std::string& bucket,
                      const std::string& file_name, const std::string& content_type, std::string_view bytes,
                      int lifetime_s) {
    // Expired files are cleared on each store; pieces go first because they are found through the
    // ids of the expired records.
    const std::int64_t now = now_epoch();
    tx.exec("DELETE FROM stored_file_pieces WHERE file_id IN (SELECT id FROM stored_files WHERE expires_at < ?1)",
            {now});
    tx.exec("DELETE FROM stored_files WHERE expires_at < ?1", {now});
    // The path is 24 random bytes in base64url (32 characters), "/", then the path-safe name.
    StoredFile f{
        crypto::uuid_v4(), bucket,       crypto::base64url(crypto::random_bytes(24)) + "/" + path_safe(file_name),
        file_name,         content_type, static_cast<std::int64_t>(bytes.size()),
        now + lifetime_s};
    // The record's own bytes column stays empty: the bytes are its pieces.
    tx.exec(
        "INSERT INTO stored_files(id, bucket, path, file_name, content_type, bytes, size, user_id, created_at, "
        "expires_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {f.id, f.bucket, f.path, f.file_name, f.content_type, store::Blob{}, f.size, store::opt(user_id), now_iso(),
         f.expires_at});
    std::int64_t index = 0;
    // Example: 600 KiB gives pieces 0, 1 and 2 of 256, 256 and 88 KiB; empty bytes give no pieces
    // at all.
    for (std::size_t at = 0; at < bytes.size(); at += kFilePieceBytes, ++index)
        tx.exec("INSERT INTO stored_file_pieces(file_id, seq, bytes) VALUES (?1, ?2, ?3)",
                {f.id, index, store::Blob{std::string(bytes.substr(at, kFilePieceBytes))}});
    return f;
}

std::optional<StoredFile> find_file(store::Tx& tx, const std::string& bucket, const std::string& path) {
    auto r = tx.query_one(
        "SELECT id, file_name, content_type, size, expires_at FROM stored_files"
        " WHERE bucket = ?1 AND path = ?2 AND expires_at >= ?3",
        {bucket, path, now_epoch()});
    if (!r) return std::nullopt;
    return StoredFile{
        r->text("id"),           bucket, path, r->text("file_name"), r->text("content_type"), r->integer("size"),
        r->integer("expires_at")};
}

std::optional<std::string> file_piece(store::Tx& tx, const std::string& file_id, std::int64_t index) {
    auto r = tx.query_one("SELECT bytes FROM stored_file_pieces WHERE file_id = ?1 AND seq = ?2", {file_id, index});
    if (!r) return std::nullopt;
    return r->text("bytes");
}

std::string signed_download_url(const std::string& base_url, const std::string& key, const StoredFile& f) {
    // The link's exp is the file's own expiry, so a link never outlives the file it names.
    const nlohmann::json claims = {{"url", f.bucket + "/" + f.path},
                                   {"scope", "download"},
                                   {"name", f.file_name},
                                   {"iat", now_epoch()},
                                   {"exp", f.expires_at}};
    return base_url + "/storage/v1/object/sign/" + f.bucket + "/" + f.path + "?token=" +
           auth::jwt_sign(claims, link_key(key)) + "&download=" + uri_component(f.file_name);
}

LinkClaims check_download_token(const std::string& token, const std::string& key, const std::string& bucket_and_path) {
    const auto r = auth::jwt_verify(token, link_key(key), now_epoch(), 0);
    if (r.status == auth::JwtStatus::Invalid) return {LinkCheck::Invalid};
    if (r.status == auth::JwtStatus::Expired) return {LinkCheck::Expired};
    // Claims of the wrong type (a numeric url, a list scope) make the link one we did not sign.
    for (const char* claim : {"scope", "url", "name"})
        if (r.claims.contains(claim) && !r.claims[claim].is_string()) return {LinkCheck::Invalid};
    // value() falls back to "", so a token missing its scope or url counts as naming the wrong
    // object.
    if (r.claims.value("scope", "") != "download" || r.claims.value("url", "") != bucket_and_path)
        return {LinkCheck::WrongObject};
    // A token without a name claim is still valid but carries no file name.
    if (!r.claims.contains("name")) return {LinkCheck::Valid};
    return {LinkCheck::Valid, r.claims["name"].get<std::string>()};
}

}  // namespace quenor::domain
