/*
 * Lists the core catalogue entries and fills in the "{name}" placeholders of a message text. A
 * constant added to messages.hpp reaches the lint through all_messages() only once it is also
 * listed here.
 */
#include "core/messages.hpp"

#include "core/api_error.hpp"

namespace quenor {

std::vector<const Message*> core_messages() {
    using namespace msg;
    return {&kInvalidJson,           &kArgumentsNotObject, &kArgumentText,  &kArgumentWhole,   &kArgumentNumber,
            &kArgumentBool,          &kArgumentId,         &kArgumentList,  &kArgumentObject,  &kArgumentRequired,
            &kArgumentTooLong,       &kBodyTooLarge,       &kBodiesBusy,    &kBodyTooSlow,     &kArgumentControl,
            &kUnknownFunction,       &kWrongMethod,        &kJwtExpired,    &kJwtInvalid,      &kNotPermitted,
            &kNoBuyerAccess,         &kChooseBuyer,        &kNoBuyerLinked, &kBuyerNotFound,   &kDeviceRequired,
            &kScannerSessionInvalid, &kOneClickWorkspace,  &kFileTooLarge,  &kFileNameMissing, &kFileEmpty,
            &kExportChooseShipment,  &kInternal,           &kConflict,      &kNoRoute,         &kPageMissing,
            &kMetricsRefused};
}

std::string render(const Message& m, Fields fields) {
    std::string out(m.text);
    for (const auto& [name, value] : fields) {
        const std::string mark = "{" + std::string(name) + "}";
        // The search resumes after the inserted value, so a value that itself contains the mark is
        // not expanded again. Every occurrence is replaced: "{name} or {name}" with name=x gives
        // "x or x". A mark with no matching field stays as written.
        for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + value.size()))
            out.replace(at, mark.size(), value);
    }
    return out;
}

}  // namespace quenor
