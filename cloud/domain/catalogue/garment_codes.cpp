/*
 * Holds the known origins with their reference codes and garment-code digits, finds one by name,
 * and formats production shipment references.
 */
#include "domain/catalogue/garment_codes.hpp"

#include <array>
#include <cstdio>

#include "domain/catalogue/values.hpp"

namespace quenor::domain {
namespace {

constexpr std::array<Origin, 2> kOrigins{{
    {"Sri Lanka", "SL", '1', '3'},
    {"Bangladesh", "BD", '2', '6'},
}};

}  // namespace

const Origin* find_origin(std::string_view name) {
    const auto canonical = canonical_origin(std::string(name));
    if (!canonical) return nullptr;
    for (const Origin& o : kOrigins)
        if (*canonical == o.name) return &o;
    return nullptr;
}

std::string shipment_reference(std::string_view origin_code, int year, long long sequence) {
    char tail[32];
    // Zero-pads to at least 4 digits: sequence 7 gives "0007", and 12345 stays whole.
    std::snprintf(tail, sizeof tail, "-%04d-%04lld", year, sequence);
    return std::string(origin_code) + tail;
}

}  // namespace quenor::domain
