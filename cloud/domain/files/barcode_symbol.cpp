#include "domain/files/barcode_symbol.hpp"

#include <zint.h>

#include <memory>
#include <stdexcept>

#include "domain/catalogue/values.hpp"

namespace quenor::domain {

Ean13Symbol encode_ean13(std::string_view code) {
    const std::string digits(code);
    if (digits.size() != 13 || !is_valid_ean13(digits)) throw std::invalid_argument("not an EAN-13: " + digits);
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) throw std::runtime_error("barcode: out of memory");
    symbol->symbology = BARCODE_EANX;
    symbol->output_options = BARCODE_NO_QUIET_ZONES;  // the label layout keeps the quiet zones
    symbol->show_hrt = 0;                             // the label layout writes the digits
    symbol->scale = 0.5f;                             // one bitmap pixel per module
    const int status = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(digits.data()),
                                                  static_cast<int>(digits.size()), 0);
    if (status != 0) throw std::invalid_argument("barcode: " + std::string(symbol->errtxt));
    if (symbol->bitmap_width != kEanModules || symbol->bitmap_height < 1)
        throw std::runtime_error("barcode: unexpected symbol width " + std::to_string(symbol->bitmap_width));
    Ean13Symbol out;
    out.digits = digits;
    // The first row of the bitmap, three bytes (red, green, blue) per module; bars are black.
    for (int m = 0; m < kEanModules; ++m) out.bars[m] = symbol->bitmap[3 * m] < 128;
    return out;
}

double ean13_digit_centre(int i) {
    if (i == 0) return -kEanLeftQuietModules / 2.0;  // the middle of the left quiet zone
    if (i <= 6) return 3 + (i - 1) * 7 + 3.5;
    return 50 + (i - 7) * 7 + 3.5;
}

}  // namespace quenor::domain
