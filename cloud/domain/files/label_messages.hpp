// The sentences of label printing (codes QN65x). Listed in all_messages() through label_messages().
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
// Codes run from QN650 to QN658 without gaps, one per message in this namespace.
inline constexpr Message kLabelsChooseShipment{"QN650", "Choose a shipment to print labels for."};
inline constexpr Message kLabelsChooseLot{"QN651", "Choose a fabric lot to print roll labels for."};
inline constexpr Message kLabelsLayout{
    "QN652", "Choose a label layout: the A4 sheet of 3 × 8 labels or single 50 × 30 mm labels."};
inline constexpr Message kLabelsDraft{
    "QN653", "Shipment labels are printed once the shipment is confirmed. Confirm the draft first."};
inline constexpr Message kSampleLabelsDraft{
    "QN654", "Sample labels are printed once the sample shipment is confirmed. Confirm the sample draft first."};
inline constexpr Message kLabelsNoLines{"QN655", "This shipment has no lines to print labels for."};
// The words in braces are named fields of the sentence, kept here exactly as written.
inline constexpr Message kLabelsNoBarcode{"QN656", "{sku} has no valid EAN-13, so no label can be printed for it."};
inline constexpr Message kLabelsTooMany{"QN657", "This would be {count} labels; one label file holds at most {most}."};
inline constexpr Message kFabricLotNotFound{"QN658", "Fabric lot not found."};
}  // namespace msg

// The pointers refer to inline constexpr objects that live for the whole program, so they stay
// valid; a message added above is listed only once it is also added here.
inline std::vector<const Message*> label_messages() {
    return {&msg::kLabelsChooseShipment, &msg::kLabelsChooseLot,   &msg::kLabelsLayout,
            &msg::kLabelsDraft,          &msg::kSampleLabelsDraft, &msg::kLabelsNoLines,
            &msg::kLabelsNoBarcode,      &msg::kLabelsTooMany,     &msg::kFabricLotNotFound};
}

}  // namespace quenor
