/*
 * Receives incoming shipments: scans add pieces to shipment lines, each batch then updates its
 * shipments' totals and status, and closing records variances and raises alerts. A batch calls
 * receive_piece per scan, which gathers per-shipment totals in ReceivedPieces. It then calls
 * count_received_pieces once, which writes each shipment row and refuses if one is no longer open.
 * close_shipment locks the shipment row, stores each line with a variance, marks the shipment
 * closed with frozen totals and notifies. size_swaps pairs a short size with an over size of the
 * same style slot.
 */
#include "domain/inventory/receiving.hpp"

#include <algorithm>
#include <map>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/inventory/inventory_messages.hpp"
#include "domain/inventory/receiving_messages.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"
#include "domain/shipments/shipment_totals.hpp"
#include "domain/shipments/shipments.hpp"
#include "store/conditions.hpp"

namespace quenor::domain {

using store::nullable;
using store::Value;

namespace {

// Inner joins on skus and styles, so a line whose barcode has no SKU or style is not read; the
// trailing space lets the caller append WHERE.
constexpr const char* kLineSelect =
    "SELECT l.barcode AS barcode, st.style_code AS style_code, l.colour AS colour, k.size AS size,"
    " k.style_id AS style_id, k.slot AS slot, l.expected AS expected, l.received AS received "
    "FROM shipment_lines l JOIN skus k ON k.barcode = l.barcode JOIN styles st ON st.id = k.style_id ";

// One of missing and extra is always 0: 10 expected and 7 received give missing 3, and 12 received
// give extra 2.
ReceivingFigures line_figures(std::int64_t expected, std::int64_t received) {
    return {expected, received, std::max<std::int64_t>(expected - received, 0),
            std::max<std::int64_t>(received - expected, 0)};
}

void add_to(ReceivingFigures& total, const ReceivingFigures& line) {
    total.expected += line.expected;
    total.received += line.received;
    total.missing += line.missing;
    total.extra += line.extra;
}

bool has_variance(const ReceivingFigures& f) { return f.missing > 0 || f.extra > 0; }

void notify(store::Tx& tx, const std::string& client_id, const char* audience, const char* kind,
            const std::string& title, const std::string& text, const std::string& shipment_id, const std::string& now) {
    // Each notification gets its own fresh UUID, so the same text sent to two audiences makes two
    // rows.
    tx.exec(
        "INSERT INTO notifications(id, client_id, audience, kind, title, message, shipment_id, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {crypto::uuid_v4(), client_id, std::string(audience), std::string(kind), title, text, shipment_id, now});
}

std::string count_text(std::int64_t n) { return std::to_string(n); }

// A line read with the columns of kDeskLineColumns.
ReceivingLine desk_line(const store::Row& r) {
    return {r.text("barcode"),
            r.text("style_code"),
            r.text("colour"),
            r.text("size"),
            line_figures(r.integer("expected"), r.integer("received")),
            line_sort_key(r.text("style_key"), r.integer("slot"), r.text("size"), r.text("barcode"))};
}

// Starts and ends with a space so it fits between SELECT and FROM; desk_line reads these names.
constexpr const char* kDeskLineColumns =
    " l.barcode AS barcode, st.style_code AS style_code, l.colour AS colour, k.size AS size, k.slot AS slot,"
    " st.style_key AS style_key, l.expected AS expected, l.received AS received ";

}  // namespace

std::string receive_piece(store::Tx& tx, const Actor& actor, const std::string& reference, const std::string& barcode,
                          const std::string& colour, const std::optional<std::string>& colour_slot_id,
                          ReceivedPieces& received) {
    if (reference.empty()) throw refused(msg::kChooseShipment);
    // Not locked: the shipment's row is written once, at the end of the batch
    // (count_received_pieces), which checks again that it is still open.
    auto s = tx.query_one("SELECT id, status FROM shipments WHERE reference = ?1 AND client_id = ?2",
                          {reference, actor.client_id});
    if (!s) throw refused(msg::kShipmentNotIncoming, {{"reference", reference}});
    const std::string status = s->text("status");
    // A closed shipment gets its own refusal; any other state besides dispatched and receiving is
    // not incoming.
    if (status == status_text(ShipmentStatus::Closed)) throw refused(msg::kShipmentClosed, {{"reference", reference}});
    if (status != status_text(ShipmentStatus::Dispatched) && status != status_text(ShipmentStatus::Receiving))
        throw refused(msg::kShipmentNotIncoming, {{"reference", reference}});
    const std::string id = s->text("id");
    // The piece's line, or an extra line for a SKU not on the manifest: locked until the batch
    // commits, so concurrent batches count each line's pieces one after the other.
    const auto line = tx.query_one(
        "INSERT INTO shipment_lines(shipment_id, barcode, expected, received, colour, colour_slot_id, created_at,"
        " updated_at) VALUES (?1, ?2, 0, 1, ?3, ?4, ?5, ?5)"
        " ON CONFLICT(shipment_id, barcode) DO UPDATE SET received = shipment_lines.received + 1,"
        " updated_at = excluded.updated_at RETURNING expected, received",
        {id, barcode, colour, store::opt(colour_slot_id), now_iso()});
    // The upsert's RETURNING yields a row both for a new line and for an updated one, so `line` is
    // set either way.
    const LinePieces after{line->integer("expected"), line->integer("received")};
    // The first piece for a shipment creates its entry; later pieces in the batch add to it.
    ShipmentReceipt& receipt = received[id];
    receipt.reference = reference;
    // This piece raised received by exactly one, so the line before it had received - 1; a barcode
    // off the manifest starts at 0 expected and 1 received.
    receipt.totals += line_change({after.expected, after.received - 1}, after);
    return id;
}

void count_received_pieces(store::Tx& tx, const ReceivedPieces& received) {
    // Locking the shipment's row last lets concurrent batches into one shipment count their lines
    // side by side and wait for each other only here. A close meanwhile either committed first
    // (then its status fails the condition, re-read after the wait on PostgreSQL, and the batch is
    // refused whole) or waits on this row until the batch commits, and then reads its lines.
    static const std::string count = std::string("UPDATE shipments SET ") + kAddTotalsSet +
                                     ", status = CASE WHEN status = " + kDispatchedSql + " THEN " + kReceivingSql +
                                     " ELSE status END, receiving_started_at = CASE WHEN status = " + kDispatchedSql +
                                     " THEN ?7 ELSE receiving_started_at END WHERE id = ?1 AND status IN (" +
                                     kDispatchedSql + ", " + kReceivingSql + ") RETURNING id";
    for (const auto& [id, receipt] : received) {
        // totals_change_params fills the statement's first placeholders. now is appended as ?7,
        // which stamps receiving_started_at only when a dispatched shipment switches to receiving.
        std::vector<Value> params = totals_change_params(id, receipt.totals);
        params.push_back(now_iso());
        const auto updated = tx.query_one(count, params);
        // No row back means the shipment left dispatched and receiving after its scans were
        // checked, so the batch is refused with its reference.
        if (!updated) throw refused(msg::kShipmentClosed, {{"reference", receipt.reference}});
    }
}

std::optional<ReceivingState> receiving_state(store::Tx& tx, const Actor& actor, const std::string& reference,
                                              const std::string& barcode) {
    // One look-up for the shipment and its line: this runs after every receive scan.
    auto r =
        tx.query_one(std::string("SELECT s.id AS id, coalesce(s.reference, '') AS reference, s.status AS status,") +
                         kDeskLineColumns +
                         "FROM shipments s LEFT JOIN shipment_lines l ON l.shipment_id = s.id AND l.barcode = ?3"
                         " LEFT JOIN skus k ON k.barcode = l.barcode LEFT JOIN styles st ON st.id = k.style_id "
                         "WHERE s.reference = ?1 AND s.client_id = ?2",
                     {reference, actor.client_id, barcode});
    // nullopt for a reference unknown to the actor's buyer.
    if (!r) return std::nullopt;
    ReceivingState state;
    state.shipment_id = r->text("id");
    state.reference = r->text("reference");
    state.status = r->text("status");
    // The left joins return the shipment even when the barcode has no line on it; the line is
    // filled only when one exists.
    if (!r->is_null("barcode")) state.line = desk_line(*r);
    return state;
}

ReceivingChanges receiving_changes(store::Tx& tx, const Actor& actor, const std::string& shipment_id,
                                   const std::string& seen_at) {
    ReceivingChanges c;
    const std::string now = now_iso();
    // read_at is set before any early return, so even an incomplete answer carries it.
    c.read_at = now;
    const auto seen = epoch_ms_from_iso(seen_at);
    // A time this service never gave (or one far ahead of its clock) leaves the gap unknown.
    if (!seen || *seen > *epoch_ms_from_iso(now) + kReceivingChangesMarginMs) return c;
    // A shipment of another buyer answers incomplete, the same as an unknown id.
    if (!tx.query_one("SELECT 1 FROM shipments WHERE id = ?1 AND client_id = ?2", {shipment_id, actor.client_id}))
        return c;
    // Read by the index on (shipment_id, updated_at): only the lines changed lately, whatever the
    // manifest's length, and one more than the most an answer carries, to tell "too many".
    const auto rows =
        tx.query(std::string("SELECT") + kDeskLineColumns +
                     "FROM shipment_lines l JOIN skus k ON k.barcode = l.barcode"
                     " JOIN styles st ON st.id = k.style_id "
                     "WHERE l.shipment_id = ?1 AND l.updated_at >= ?2 ORDER BY l.updated_at LIMIT ?3",
                 {shipment_id, iso_from_epoch_ms(*seen - kReceivingChangesMarginMs), kMostReceivingChanges + 1});
    // The window opens kReceivingChangesMarginMs before seen_at, so a line written just before the
    // client's last read is sent again rather than missed. More than kMostReceivingChanges rows
    // leaves the answer incomplete and without lines.
    if (static_cast<std::int64_t>(rows.size()) > kMostReceivingChanges) return c;
    for (const auto& r : rows) c.lines.push_back(desk_line(r));
    // complete is set only when every changed line fitted.
    c.complete = true;
    return c;
}

// Lines group by their group key. Within a group, stable_sort orders sizes by rank, keeping input
// order for equal ranks. Each short line, in that order, pairs with the first unpaired line whose
// extra equals its missing. Example: S missing 2 and M extra 2 give one swap of 2 pieces; S
// missing 2 and M extra 3 give none.
std::vector<SizeSwap> size_swaps(const std::vector<SwapLine>& lines) {
    std::map<std::string, std::vector<const SwapLine*>> groups;
    for (const auto& l : lines) groups[l.group].push_back(&l);
    std::vector<SizeSwap> out;
    for (auto& [group, members] : groups) {
        std::stable_sort(members.begin(), members.end(),
                         [](const SwapLine* a, const SwapLine* b) { return a->size_rank < b->size_rank; });
        // Each over line pairs with at most one short line.
        std::vector<bool> paired(members.size(), false);
        for (const SwapLine* short_line : members) {
            if (short_line->missing <= 0) continue;
            for (std::size_t i = 0; i < members.size(); ++i) {
                const SwapLine* over_line = members[i];
                if (paired[i] || over_line == short_line || over_line->extra != short_line->missing) continue;
                paired[i] = true;
                out.push_back({short_line->style_code, short_line->colour, short_line->size, over_line->size,
                               short_line->missing});
                break;
            }
        }
    }
    return out;
}

std::string size_swap_text(const SizeSwap& swap) {
    return render(msg::kSizeSwap, {{"style", swap.style_code},
                                   {"colour", swap.colour},
                                   {"short_size", swap.short_size},
                                   {"over_size", swap.over_size},
                                   {"pieces", count_text(swap.pieces)}});
}

Closing close_shipment(store::Tx& tx, const Actor& actor, const std::string& shipment_id) {
    // The shipment row is read with tx.for_update(); it is the same row count_received_pieces
    // updates last, so a close and a counting batch take their turns on it.
    auto s = tx.query_one(std::string("SELECT id, status, coalesce(reference, '') AS reference FROM shipments"
                                      " WHERE id = ?1 AND client_id = ?2") +
                              tx.for_update(),
                          {shipment_id, actor.client_id});
    if (!s) throw not_found(msg::kShipmentNotFound);
    Closing c;
    c.shipment_id = s->text("id");
    c.reference = s->text("reference");
    const std::string status = s->text("status");
    // A shipment is_building reports is refused as not confirmed.
    if (is_building(status)) throw refused(msg::kCloseNotConfirmed);
    if (status == status_text(ShipmentStatus::Closed)) throw refused(msg::kAlreadyClosed, {{"reference", c.reference}});

    // One closed_at stamps the shipment, its notifications and its alerts.
    c.closed_at = now_iso();
    std::vector<SwapLine> swap_lines;
    // Every line adds to the totals; only lines with missing or extra pieces get a variance row
    // and a place in the swap check.
    for (const auto& r : tx.query(std::string(kLineSelect) + "WHERE l.shipment_id = ?1", {c.shipment_id})) {
        const ReceivingFigures f = line_figures(r.integer("expected"), r.integer("received"));
        add_to(c.variance, f);
        if (!has_variance(f)) continue;
        tx.exec(
            "INSERT INTO shipment_variances(shipment_id, barcode, expected, received, missing, extra)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            {c.shipment_id, r.text("barcode"), f.expected, f.received, f.missing, f.extra});
        // Lines of one style and slot form a swap group; a size that size_index cannot rank takes
        // 99.
        swap_lines.push_back({r.text("style_id") + ":" + std::to_string(r.integer("slot")), r.text("style_code"),
                              r.text("colour"), r.text("size"), size_index(r.text("size")).value_or(99), f.missing,
                              f.extra});
    }
    // The frozen totals are the per-line sums just added.
    tx.exec("UPDATE shipments SET status = " + status_sql(ShipmentStatus::Closed) +
                ", closed_at = ?2, closed_by = ?3, closed_expected = ?4, closed_received = ?5, closed_missing = ?6,"
                " closed_extra = ?7 WHERE id = ?1",
            {c.shipment_id, c.closed_at, nullable(actor.user_id), c.variance.expected, c.variance.received,
             c.variance.missing, c.variance.extra});
    c.status = status_text(ShipmentStatus::Closed);

    const std::string title = render(msg::kClosedTitle, {{"reference", c.reference}});
    const std::string text = render(msg::kClosedText, {{"received", count_text(c.variance.received)},
                                                       {"expected", count_text(c.variance.expected)},
                                                       {"missing", count_text(c.variance.missing)},
                                                       {"extra", count_text(c.variance.extra)}});
    // Inventory is always told; the owner only when some line is missing or over.
    notify(tx, actor.client_id, "inventory", "receiving_closed", title, text, c.shipment_id, c.closed_at);
    if (has_variance(c.variance))
        notify(tx, actor.client_id, "owner", "receiving_closed", title, text, c.shipment_id, c.closed_at);

    // The same check text is the body of every swap notification, with the swap sentence as its
    // title.
    const std::string check = render(msg::kSizeSwapText, {{"reference", c.reference}});
    for (const auto& swap : size_swaps(swap_lines)) {
        const std::string alert = size_swap_text(swap);
        tx.exec(
            "INSERT INTO receiving_alerts(id, client_id, shipment_id, kind, message, created_at)"
            " VALUES (?1, ?2, ?3, 'size_swap', ?4, ?5)",
            {crypto::uuid_v4(), actor.client_id, c.shipment_id, alert, c.closed_at});
        // Each swap is kept as a receiving alert and sent to both audiences.
        for (const char* audience : {"inventory", "owner"})
            notify(tx, actor.client_id, audience, "size_swap", alert, check, c.shipment_id, c.closed_at);
        c.alerts.push_back(alert);
    }
    return c;
}

// Newest first, with id breaking ties. The limit is clamped to 0 through 500, and a company-wide
// actor sees every buyer's alerts.
std::vector<ReceivingAlert> receiving_alerts(store::Tx& tx, const Actor& actor, std::int64_t limit) {
    store::Conditions c;
    if (const auto buyer = actor.buyer()) c.add("a.client_id = " + c.bind(*buyer));
    std::vector<ReceivingAlert> out;
    for (const auto& r :
         tx.query("SELECT a.kind AS kind, a.message AS message, coalesce(s.reference, '') AS reference,"
                  " a.shipment_id AS shipment_id, a.created_at AS created_at "
                  "FROM receiving_alerts a JOIN shipments s ON s.id = a.shipment_id" +
                      c.where() + " ORDER BY a.created_at DESC, a.id LIMIT " +
                      std::to_string(std::clamp<std::int64_t>(limit, 0, 500)),
                  c.params()))
        out.push_back(
            {r.text("kind"), r.text("message"), r.text("reference"), r.text("shipment_id"), r.text("created_at")});
    return out;
}

}  // namespace quenor::domain
