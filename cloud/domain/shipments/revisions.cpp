/*
 * Implements the revision counters with plain SQL over the names held in a RevisionedLines.
 * stamp_document and stamp_line raise one document's revision, the latter also giving it to one
 * line. stamp_lines_where raises every document that has a matching line and copies each new value
 * into those lines. change_window reads the current revision and decides whether a device can be
 * sent only the lines changed since the revision it holds.
 */
#include "domain/shipments/revisions.hpp"

namespace quenor::domain {
namespace {

// Table and column names are spliced into the SQL text, since statement parameters cannot name
// tables or columns.
std::string table(std::string_view name) { return std::string(name); }

}  // namespace

std::int64_t stamp_document(store::Tx& tx, const RevisionedLines& kind, const std::string& document_id) {
    auto r = tx.query_one(
        "UPDATE " + table(kind.document_table) + " SET revision = revision + 1 WHERE id = ?1 RETURNING revision",
        {document_id});
    // Answers 0 when no document has that id.
    return r ? r->integer("revision") : 0;
}

std::int64_t stamp_line(store::Tx& tx, const RevisionedLines& kind, const std::string& document_id,
                        std::string_view key_column, const std::string& key) {
    // The document is stamped first so the line takes the newly raised revision. A line at 5 in a
    // document going from 7 to 8 ends at 8.
    const std::int64_t revision = stamp_document(tx, kind, document_id);
    tx.exec("UPDATE " + table(kind.line_table) + " SET revision = ?1 WHERE " + table(kind.document_column) +
                " = ?2 AND " + table(key_column) + " = ?3",
            {revision, document_id, key});
    return revision;
}

void stamp_lines_where(store::Tx& tx, const RevisionedLines& kind, const std::string& where,
                       const std::vector<store::Value>& params) {
    const std::string lines = table(kind.line_table), column = table(kind.document_column),
                      documents = table(kind.document_table);
    // Each document is raised once however many of its lines match, since IN collapses repeated
    // ids.
    tx.exec("UPDATE " + documents + " SET revision = revision + 1 WHERE id IN (SELECT " + column + " FROM " + lines +
                " WHERE " + where + ")",
            params);
    // Runs after the documents' update so each line copies its own document's new revision; in the
    // other order the lines would take the old one.
    tx.exec("UPDATE " + lines + " SET revision = (SELECT d.revision FROM " + documents + " d WHERE d.id = " + lines +
                "." + column + ") WHERE " + where,
            params);
}

ChangeWindow change_window(store::Tx& tx, const RevisionedLines& kind, const std::string& document_id,
                           const std::optional<std::string>& seen_document,
                           const std::optional<std::int64_t>& seen_revision) {
    ChangeWindow w;
    auto r = tx.query_one("SELECT revision FROM " + table(kind.document_table) + " WHERE id = ?1", {document_id});
    w.revision = r ? r->integer("revision") : 0;
    // A seen revision counts only for the same document. Otherwise from stays 0 and every line is
    // above it.
    const bool same_document = seen_document && *seen_document == document_id && seen_revision;
    w.from = same_document ? *seen_revision : 0;
    // A revision ahead of the document's, or one far behind it, is a gap the lines cannot bridge.
    if (w.from < 0 || w.from > w.revision || w.revision - w.from > kMostChangedLines) return w;
    // The LIMIT of 201 caps the scan. The count only needs to tell up to 200 changed lines from
    // more than 200.
    const auto changed = tx.query_one("SELECT count(*) AS n FROM (SELECT 1 FROM " + table(kind.line_table) + " WHERE " +
                                          table(kind.document_column) + " = ?1 AND revision > ?2 LIMIT ?3) c",
                                      {document_id, w.from, kMostChangedLines + 1});
    w.complete = changed->integer("n") <= kMostChangedLines;
    return w;
}

}  // namespace quenor::domain
