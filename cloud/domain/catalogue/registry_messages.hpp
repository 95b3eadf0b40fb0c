// The sentences of a style-registry import (codes QN38x): why a CSV row is refused, shared by
// `quenor-cloud styles import` and the company console's preview. Listed in all_messages()
// (rpc/messages.cpp) through registry_messages().
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
// Each message pairs a fixed code with a sentence whose braced names are filled from the fields
// the caller passes to render; check_styles_csv fills {found} with the row's cell count, so a row
// of 7 cells reads "found 7".
inline constexpr Message kRowColumns{"QN380",
                                     "Expected 8 columns (origin, style code, name, department, year, PO number, unit "
                                     "price, unit cost); found {found}."};
inline constexpr Message kRowOrigin{"QN381", "The origin \"{value}\" is not Sri Lanka or Bangladesh."};
inline constexpr Message kRowStyleCode{"QN382",
                                       "The style code \"{value}\" needs 1 to 40 characters with a letter or digit."};
inline constexpr Message kRowYear{"QN383", "The year \"{value}\" is not a year between 2000 and 2100."};
inline constexpr Message kRowPrice{"QN384", "The unit price \"{value}\" is not an amount such as 12.50."};
inline constexpr Message kRowCost{"QN385", "The unit cost \"{value}\" is not an amount such as 12.50."};
// {line} is the line of the earlier row with the same origin and normalised code, so the first
// copy is kept and each later copy is refused with a pointer back to it.
inline constexpr Message kRowTwice{"QN386",
                                   "The style {style} appears twice for {origin}; it is first on line {line}."};
inline constexpr Message kRowStyleDirection{"QN387",
                                            "The style code of {style} holds text direction control characters."};
inline constexpr Message kImportNoRows{"QN388", "The file holds no styles."};
inline constexpr Message kImportRefused{
    "QN389", "Nothing was imported: {count} row(s) are refused. Fix them and upload the file again."};
inline constexpr Message kImportNotText{"QN390", "The file must be CSV text without control characters such as NUL."};
inline constexpr Message kImportTooLarge{
    "QN391", "The file is larger than {limit}. Split it, or import it with quenor-cloud styles import."};
}  // namespace msg

// all_messages() sees these messages only through this list, so a message added above needs a
// pointer here too; the pointers refer to inline constexpr objects and stay valid for the whole
// run.
inline std::vector<const Message*> registry_messages() {
    using namespace msg;
    return {&kRowColumns, &kRowOrigin,    &kRowStyleCode,  &kRowYear,       &kRowPrice,      &kRowCost,
            &kRowTwice, &kRowStyleDirection,   &kImportNoRows, &kImportRefused, &kImportNotText, &kImportTooLarge};
}

}  // namespace quenor
