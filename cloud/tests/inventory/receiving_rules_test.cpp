// The size-swap rule of a closed receiving result, as a table of line sets.
#include <gtest/gtest.h>

#include "domain/inventory/receiving.hpp"

namespace quenor::domain {
namespace {

// Builds one line of style H26002: the group "navy" gets the colour Navy and any other group gets
// Black. This lets a "black" line stand for another colour of the same style. The rank orders the
// sizes, and the cases use S 2, M 3, L 4 and XL 5.
SwapLine line(const std::string& group, const std::string& size, int rank, std::int64_t missing, std::int64_t extra) {
    return {group, "H26002", group == "navy" ? "Navy" : "Black", size, rank, missing, extra};
}

// In the last pairing case, S and M are both one short, and L and XL are both one over. S takes L,
// the first over size in rank order, so M must take XL.
TEST(SizeSwaps, PairAShortSizeWithAnOverSizeOfTheSameStyleAndColourOnly) {
    struct Case {
        std::string what;
        std::vector<SwapLine> lines;
        std::vector<std::string> alerts;
    };
    const std::vector<Case> cases = {
        {"one size short exactly as many as another is over",
         {line("navy", "M", 3, 2, 0), line("navy", "L", 4, 0, 2)},
         {"Possible size swap: H26002 Navy M −2 / L +2."}},
        {"the over size listed first still pairs, the short size leads the text",
         {line("navy", "L", 4, 0, 1), line("navy", "S", 2, 1, 0)},
         {"Possible size swap: H26002 Navy S −1 / L +1."}},
        {"counts that differ are no swap", {line("navy", "M", 3, 2, 0), line("navy", "L", 4, 0, 3)}, {}},
        {"another colour of the style is no swap", {line("navy", "M", 3, 2, 0), line("black", "L", 4, 0, 2)}, {}},
        {"only missing pieces, or only extra ones, are no swap",
         {line("navy", "M", 3, 2, 0), line("navy", "L", 4, 1, 0), line("black", "S", 2, 0, 1)},
         {}},
        {"an over size pairs once; the next short size takes the next match in size order",
         {line("navy", "S", 2, 1, 0), line("navy", "M", 3, 1, 0), line("navy", "L", 4, 0, 1),
          line("navy", "XL", 5, 0, 1)},
         {"Possible size swap: H26002 Navy S −1 / L +1.", "Possible size swap: H26002 Navy M −1 / XL +1."}},
        {"nothing differs", {}, {}},
    };
    // Each swap is rendered with size_swap_text, and the texts must match the case's alerts in
    // order. The case's description labels any failure.
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& s : size_swaps(c.lines)) got.push_back(size_swap_text(s));
        EXPECT_EQ(got, c.alerts) << c.what;
    }
}

}  // namespace
}  // namespace quenor::domain
