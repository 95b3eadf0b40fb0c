// What the stock pages list a production SKU by, kept beside it as it changes:
//   - its search words (table search_words, kind "sku", owner its buyer): "s:" + the style key,
//     "c:" + each word of its colour in lower case to the colour's end ("c:light blue",
//     "c:blue"), "z:" + its size in lower case, "b:" + its barcode. A search reads the words that
//     start with what was typed, through the table's index, never every SKU;
//   - whether the buyer's overview lists it ("approved": on a shipment past its draft, or with a
//     stock item not deleted), and each buyer's count of approved SKUs (buyer_sku_counts).
#pragma once

#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::domain {

/// Writes the search words of a production SKU as it is now (nothing for a sample SKU).
void index_sku_words(store::Tx& tx, const std::string& barcode);

/// The SKU is listed from now on: on a shipment past its draft, or given a stock item.
void approve_sku(store::Tx& tx, const std::string& barcode);
/// Every SKU on the shipment's lines is listed from now on (the shipment left its draft).
void approve_shipment_skus(store::Tx& tx, const std::string& shipment_id);
/// After a stock item of the SKU was deleted: no longer listed unless it still has a stock item or
/// is on a shipment past its draft.
void reconsider_sku(store::Tx& tx, const std::string& barcode);

/// The search words a text selects among SKUs: the prefixes of `words` (tagged as above) that
/// match it, and the exact words (the size, which matches whole).
struct SkuSearch {
    std::vector<std::string> prefixes, exact;
};
SkuSearch sku_search(const std::string& text);

/// A subquery (for `barcode IN (...)`) of the barcodes whose words match the search, of one buyer
/// (`buyer` non-empty) or of every buyer. Adds its parameters to `params`, numbered after those
/// already there.
std::string matching_skus_sql(const SkuSearch& search, const std::string& buyer, std::vector<store::Value>& params);

}  // namespace quenor::domain
