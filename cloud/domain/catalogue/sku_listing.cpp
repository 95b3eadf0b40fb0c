/*
 * Keeps the search words and the approved flag of production SKUs in step with the SKU rows, and
 * turns typed text into a query over those words. index_sku_words rewrites a SKU's rows in
 * search_words from its current style key, size, colour and barcode. sku_search turns typed text
 * into tagged prefixes and exact words, and matching_skus_sql makes them a UNION of range and
 * equality lookups. The approve and reconsider functions change skus.approved only when the flag
 * really flips, and add that change to the buyer's row in buyer_sku_counts.
 */
#include "domain/catalogue/sku_listing.hpp"

#include "core/text.hpp"
#include "domain/catalogue/values.hpp"
#include "store/conditions.hpp"

namespace quenor::domain {

namespace {

// `text` and each of its words to its end, for words separated by single spaces.
std::vector<std::string> word_tails(const std::string& text) {
    // Each pass stores the text from `at` to the end, then jumps past the next space: "light blue"
    // gives "light blue", then "blue", then stops; an empty text gives no tails.
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        out.push_back(text.substr(at));
        const std::size_t space = text.find(' ', at);
        if (space == std::string::npos) break;
        at = space + 1;
    }
    return out;
}

// Upserts the buyer's count: a buyer without a row gets one holding `change`, otherwise `change`
// is added, so a negative value lowers it; zero writes nothing.
void add_count(store::Tx& tx, const std::string& client_id, std::int64_t change) {
    if (change == 0) return;
    tx.exec(
        "INSERT INTO buyer_sku_counts(client_id, approved_skus) VALUES (?1, ?2)"
        " ON CONFLICT(client_id) DO UPDATE SET approved_skus = buyer_sku_counts.approved_skus + excluded.approved_skus",
        {client_id, change});
}

}  // namespace

void index_sku_words(store::Tx& tx, const std::string& barcode) {
    // Deleting first makes this a full rewrite, so words of a former colour or style key do not
    // linger; a sample SKU or an unknown barcode ends with no words at all.
    tx.exec("DELETE FROM search_words WHERE kind = 'sku' AND ref = ?1", {barcode});
    auto k = tx.query_one(
        "SELECT k.client_id AS client_id, st.style_key AS style_key, k.colour AS colour, k.size AS size "
        "FROM skus k JOIN styles st ON st.id = k.style_id WHERE k.barcode = ?1 AND k.kind = 'production'",
        {barcode});
    if (!k) return;
    // The one-letter tag keeps fields apart, so a prefix typed for a style cannot match a colour
    // or a barcode word.
    std::vector<std::string> words{"s:" + k->text("style_key"), "z:" + lower_ascii(k->text("size")), "b:" + barcode};
    for (const auto& tail : word_tails(lower_ascii(colour_key(k->text("colour"))))) words.push_back("c:" + tail);
    // A word of 2 characters or fewer is only a bare tag, such as "z:" for an empty size, and is
    // not stored; DO NOTHING drops a repeated word instead of failing.
    for (const auto& w : words)
        if (w.size() > 2)
            tx.exec(
                "INSERT INTO search_words(kind, word, ref, owner) VALUES ('sku', ?1, ?2, ?3) ON CONFLICT DO NOTHING",
                {w, barcode, k->text("client_id")});
}

void approve_sku(store::Tx& tx, const std::string& barcode) {
    // The `approved = 0` condition makes a repeat call return no row, so the count rises once per
    // SKU.
    auto r = tx.query_one(
        "UPDATE skus SET approved = 1 WHERE barcode = ?1 AND approved = 0 AND kind = 'production' RETURNING client_id",
        {barcode});
    if (r) add_count(tx, r->text("client_id"), 1);
}

void approve_shipment_skus(store::Tx& tx, const std::string& shipment_id) {
    // RETURNING yields one row per SKU that changed here, so rows.size() counts only newly
    // approved SKUs; the whole count goes to the client_id of the first returned row.
    const auto rows = tx.query(
        "UPDATE skus SET approved = 1 WHERE approved = 0 AND kind = 'production'"
        " AND barcode IN (SELECT barcode FROM shipment_lines WHERE shipment_id = ?1) RETURNING client_id",
        {shipment_id});
    if (!rows.empty()) add_count(tx, rows.front().text("client_id"), static_cast<std::int64_t>(rows.size()));
}

void reconsider_sku(store::Tx& tx, const std::string& barcode) {
    // Approval is withdrawn only when neither an undeleted stock item nor a line on a shipment
    // whose status is not 'building' remains; otherwise no row comes back and the count stays.
    auto r = tx.query_one(
        "UPDATE skus SET approved = 0 WHERE barcode = ?1 AND approved = 1"
        " AND NOT EXISTS (SELECT 1 FROM stock_items i WHERE i.barcode = ?1 AND i.deleted_at IS NULL)"
        " AND NOT EXISTS (SELECT 1 FROM shipment_lines l JOIN shipments s ON s.id = l.shipment_id"
        "  WHERE l.barcode = ?1 AND s.status <> 'building') RETURNING client_id",
        {barcode});
    if (r) add_count(tx, r->text("client_id"), -1);
}

SkuSearch sku_search(const std::string& text) {
    // Blank or all-space text gives no prefixes and no exact words, which matching_skus_sql turns
    // into a query that matches nothing.
    const std::string t = trim(text);
    SkuSearch s;
    if (t.empty()) return s;
    // The style prefix is added only when the text has a normalised key; the barcode prefix keeps
    // the trimmed text as typed, not lower-cased, and the size is compared whole against the same
    // lower-cased form used for colours.
    if (const std::string key = normalize_style(t); !key.empty()) s.prefixes.push_back("s:" + key);
    const std::string colour = lower_ascii(colour_key(t));
    s.prefixes.push_back("c:" + colour);
    s.prefixes.push_back("b:" + t);
    s.exact.push_back("z:" + colour);
    return s;
}

std::string matching_skus_sql(const SkuSearch& search, const std::string& buyer, std::vector<store::Value>& params) {
    // The binder takes over the caller's parameters so new placeholders are numbered after them;
    // `params` is moved from here and must be given back before returning.
    store::Conditions binder(std::move(params));
    std::vector<std::string> parts;
    const std::string owner = buyer.empty() ? "" : " AND owner = " + binder.bind(buyer);
    for (const auto& prefix : search.prefixes) {
        // prefix_range gives a half-open range [from, to) of the words that start with the prefix,
        // which the index on word can serve.
        const store::PrefixRange r = store::prefix_range(prefix);
        parts.push_back("SELECT ref FROM search_words WHERE kind = 'sku' AND word >= " + binder.bind(r.from) +
                        " AND word < " + binder.bind(r.to) + owner);
    }
    for (const auto& word : search.exact)
        parts.push_back("SELECT ref FROM search_words WHERE kind = 'sku' AND word = " + binder.bind(word) + owner);
    params = binder.params();
    std::string sql;
    for (const auto& p : parts) sql += (sql.empty() ? "" : " UNION ") + p;
    // A search with no words still gives a valid subquery, so `barcode IN (...)` selects nothing
    // instead of being broken SQL.
    return sql.empty() ? "SELECT ref FROM search_words WHERE 1 = 0" : sql;
}

}  // namespace quenor::domain
