// Files handed to a browser: stored with their name and media type, fetched through a signed,
// expiring link that needs no key or token. Expired files are removed.
//
// The bytes are kept in pieces of kFilePieceBytes (table stored_file_pieces): a file is written
// straight from the request body, piece after piece, and sent the same way, each piece read in a
// short transaction of its own, so neither holds a second copy of the file nor a database
// connection for the whole transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace quenor::domain {

inline constexpr std::size_t kFilePieceBytes = 256 * 1024;

// A stored file's record; its bytes are read piece by piece (file_piece).
struct StoredFile {
    std::string id;
    std::string bucket;
    std::string path;
    std::string file_name;
    std::string content_type;
    std::int64_t size = 0;
    std::int64_t expires_at = 0;
};

// Stores the bytes under a fresh unguessable path in `bucket`; returns the stored record.
StoredFile store_file(store::Tx& tx, const std::optional<std::string>& user_id, const std::string& bucket,
                      const std::string& file_name, const std::string& content_type, std::string_view bytes,
                      int lifetime_s);

// A file that has not expired, or nothing.
std::optional<StoredFile> find_file(store::Tx& tx, const std::string& bucket, const std::string& path);

// Piece `index` (from 0) of a stored file's bytes, or nothing when there is no such piece (the
// file ends before it, or it was removed since).
std::optional<std::string> file_piece(store::Tx& tx, const std::string& file_id, std::int64_t index);

// The download link: <base>/storage/v1/object/sign/<bucket>/<path>?token=<signed>&download=<name>.
// The token names the object and the file name the browser is to save it as.
std::string signed_download_url(const std::string& base_url, const std::string& key, const StoredFile& f);

enum class LinkCheck { Valid, Expired, WrongObject, Invalid };
struct LinkClaims {
    LinkCheck check = LinkCheck::Invalid;
    std::optional<std::string> file_name;  // the name the link was signed for (links signed before names were: none)
};
LinkClaims check_download_token(const std::string& token, const std::string& key, const std::string& bucket_and_path);

// A file name as sent (already percent-decoded) made safe to store and to send back in a
// Content-Disposition header: only the part after the last "/" or "\\", no control characters
// (so no CR or LF), no leading dots or blanks, at most 150 bytes of whole UTF-8 characters;
// "download" when nothing is left.
std::string clean_file_name(const std::string& sent);

// A media type as sent when it is one ("text/csv;charset=utf-8"), else "application/octet-stream".
std::string clean_media_type(const std::string& sent);

// A size limit as users read it: "25 MB", or the exact bytes when not whole megabytes.
std::string size_limit_text(std::size_t bytes);

// Percent-encoding as encodeURIComponent does it.
std::string uri_component(const std::string& s);

}  // namespace quenor::domain
