// Revisions of documents whose lines several devices change at once (an open draft that every
// device of a buyer and origin scans into). The document row holds a revision that every change
// increases; each line holds the revision of its own last change. A device that sends the
// revision it has drawn then gets only the lines changed since, so what it sends and receives per
// change stays the same however many lines the document has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace quenor::domain {

/// Where a kind of document keeps its revisions: its table, its lines' table and the lines'
/// column naming the document. Fixed names of our own schema, never text from a caller.
struct RevisionedLines {
    std::string_view document_table;
    std::string_view line_table;
    std::string_view document_column;
};

inline constexpr RevisionedLines kShipmentRevisions{"shipments", "shipment_lines", "shipment_id"};
inline constexpr RevisionedLines kSampleShipmentRevisions{"sample_shipments", "sample_shipment_lines",
                                                          "sample_shipment_id"};

/// The most changed lines an answer carries; beyond it (or beyond as many revisions) the device
/// reads the whole document again.
inline constexpr std::int64_t kMostChangedLines = 200;

/// Records a change of the document itself (its status, say): its revision goes up by one.
std::int64_t stamp_document(store::Tx& tx, const RevisionedLines& kind, const std::string& document_id);

/// Records a change of one line, named by `key_column` = `key`: the document's revision goes up by
/// one and the line takes it. Answers the new revision.
std::int64_t stamp_line(store::Tx& tx, const RevisionedLines& kind, const std::string& document_id,
                        std::string_view key_column, const std::string& key);

/// Records a change of every line matching `where` (SQL over the line table, parameters from ?1)
/// in whatever documents they are: each such document's revision goes up by one and its matching
/// lines take it.
void stamp_lines_where(store::Tx& tx, const RevisionedLines& kind, const std::string& where,
                       const std::vector<store::Value>& params);

/// The lines a device must redraw: those whose revision is above `from`. When `complete` is false
/// the gap is unknown or too large and the device reads the whole document instead.
struct ChangeWindow {
    std::int64_t revision = 0;  // the document's revision now
    std::int64_t from = 0;
    bool complete = false;
};

/// The window for a device that has drawn `seen_document` at `seen_revision`. A device that has
/// drawn another document (or none) counts from 0: the answer then holds every line.
ChangeWindow change_window(store::Tx& tx, const RevisionedLines& kind, const std::string& document_id,
                           const std::optional<std::string>& seen_document,
                           const std::optional<std::int64_t>& seen_revision);

}  // namespace quenor::domain
