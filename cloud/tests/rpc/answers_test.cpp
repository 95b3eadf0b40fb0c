// Declared answers (rpc/answer.hpp): the check every test's answers go through finds each kind
// of departure at its path; every function declares its answer; the page's generated JSDoc types
// are the declarations as they are now.
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "rpc/answer.hpp"
#include "rpc/registry.hpp"
#include "rpc/schema.hpp"
#include "rpc/server_functions.hpp"

namespace quenor::rpc {
namespace {

using nlohmann::json;

// The row shape, reused both as the element of "rows" and as the optional "line" field, so a
// departure inside either is reported under its parent's path (for example rows[1].x).
const Shape kLine = ans::object({{"barcode", ans::text}, {"quantity", ans::integer}});
// Holds one field of each kind the check tells apart: a nullable field, number against whole
// number, boolean, list, a map whose keys are free but whose values are checked, and a field
// answered only sometimes.
const Shape kDeclared = ans::object({{"id", ans::text},
                                     {"confirmed_at", ans::or_null(ans::text)},
                                     {"price", ans::number},
                                     {"open", ans::boolean},
                                     {"rows", ans::list(kLine)},
                                     {"units", ans::map(ans::object({{"remaining", ans::number}}))},
                                     ans::sometimes("line", kLine)});

// Matches kDeclared exactly without "line", which is declared as only sometimes answered; price 12
// is a whole number and passes where any number is declared.
json valid() {
    return {{"id", "s1"},
            {"confirmed_at", nullptr},
            {"price", 12},
            {"open", true},
            {"rows", json::array({{{"barcode", "1"}, {"quantity", 2}}})},
            {"units", {{"m", {{"remaining", 1.5}}}}}};
}

TEST(DeclaredAnswers, FindEachDepartureAtItsPath) {
    struct Case {
        const char* what;
        json answer;
        std::vector<std::string> problems;
    };
    // merge_patch merges objects and replaces arrays wholesale, so a "rows" patch swaps the whole
    // list, while a "units" patch with "yd" sits beside the existing "m".
    auto changed = [](const json& patch) {
        json a = valid();
        a.merge_patch(patch);
        return a;
    };
    json missing = valid();
    missing.erase("open");
    json null_id = valid();  // (merge_patch would remove the field)
    null_id["id"] = nullptr;
    // Each case lists its exact problems in order, and an empty list means accepted. Paths use a
    // dot for object and map keys, [i] for list positions, and "the answer" for the root.
    const std::vector<Case> cases = {
        {"as declared", valid(), {}},
        {"a field present in some answers only", changed({{"line", {{"barcode", "2"}, {"quantity", 1}}}}), {}},
        {"a whole number where any number is declared", changed({{"price", 3}}), {}},
        {"an undeclared field", changed({{"colour", "Red"}}), {"colour: answered but not declared"}},
        {"a missing field", missing, {"open: missing, declared always answered"}},
        {"null where none is declared", null_id, {"id: null, declared never null"}},
        {"a wrong type", changed({{"open", "yes"}}), {"open: \"yes\" is not true or false"}},
        {"a decimal where a whole number is declared",
         changed({{"rows", json::array({{{"barcode", "1"}, {"quantity", 2.5}}})}}),
         {"rows[0].quantity: 2.5 is not a whole number"}},
        {"an undeclared field in a row",
         changed({{"rows",
                   json::array({{{"barcode", "1"}, {"quantity", 2}}, {{"barcode", "2"}, {"quantity", 1}, {"x", 1}}})}}),
         {"rows[1].x: answered but not declared"}},
        {"a wrong value in a map",
         changed({{"units", {{"yd", {{"remaining", "2"}}}}}}),
         {"units.yd.remaining: \"2\" is not a number"}},
        {"a list where an object is declared", json::array(), {"the answer: [] is not an object"}},
    };
    // The whole vector is compared, so an extra or reordered problem fails the case; c.what names
    // it.
    for (const Case& c : cases) EXPECT_EQ(answer_problems(kDeclared, c.answer), c.problems) << c.what;
}

TEST(DeclaredAnswers, EveryFunctionDeclaresOne) {
    // Declared with ans::any, which check_declaration rejects with std::logic_error.
    Function undeclared{
        "quenor_test_undeclared", {}, ans::any, domain::kEveryRole, kUnscoped, store::TxMode::Read, [](Call&) {
            return json::object();
        }};
    EXPECT_THROW(check_declaration(undeclared), std::logic_error);
    // A PDF answer that still carries an object shape is also rejected.
    ServerFunction file{"quenor-vantle-test-file", {"application/pdf", ans::object({})},
                        domain::kEveryRole,        kUnscoped,
                        store::TxMode::Read,       [](ServerRequest&) { return ServerReply{}; }};
    EXPECT_THROW(check_declaration(file), std::logic_error) << "only a JSON answer declares fields";

    // The real registration must pass the same check, and the count of at least 50 names catches a
    // registry that ends up nearly empty.
    Registry functions;
    EXPECT_NO_THROW(register_all(functions));
    EXPECT_GE(functions.names().size(), 50u);
}

// The "quenor_" or "quenor-vantle-" prefix and a trailing version are dropped, and the remaining
// words are capitalised and joined. For example, "quenor_shipments_page_v314" becomes shipments +
// page, giving "ShipmentsPageAnswer".
TEST(DeclaredAnswers, TypeNamesAreTheFunctionNamesWithoutPrefixOrVersion) {
    EXPECT_EQ(answer_type_name("quenor_shipments_page_v314"), "ShipmentsPageAnswer");
    EXPECT_EQ(answer_type_name("quenor_scanner_start_session"), "ScannerStartSessionAnswer");
    EXPECT_EQ(answer_type_name("quenor-vantle-staff-one-click"), "StaffOneClickAnswer");
    EXPECT_EQ(answer_type_name("quenor-vantle-download-bridge-v367"), "DownloadBridgeAnswer");
}

// The page's type check reads the generated file, which the build writes from the binary's
// `schema --jsdoc`; a checked-in copy older than the declarations would check the page against
// answers that no longer are.
TEST(DeclaredAnswers, ThePagesGeneratedTypesAreCurrent) {
    Registry functions;
    register_all(functions);
    ServerRegistry server_functions;
    register_server_functions(server_functions);
    // Generated from both registries while the test runs, then compared byte for byte with the
    // file on disk.
    const std::string expected = jsdoc_typedefs(functions, server_functions);
    // QUENOR_CLOUD_SOURCE_DIR comes from the build; the generated file lives in the sibling page
    // tree.
    std::ifstream in(std::string(QUENOR_CLOUD_SOURCE_DIR) + "/../page/src/shared/answers.generated.js");
    ASSERT_TRUE(in) << "page/src/shared/answers.generated.js is missing: build the cloud";
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str(), expected) << "page/src/shared/answers.generated.js is out of date: build the cloud";
    // Each JSON function must appear mapped to its type, as in " quenor_shipments_page_v314:
    // ShipmentsPageAnswer,".
    for (const std::string& name : functions.names())
        EXPECT_NE(expected.find(" " + name + ": " + answer_type_name(name) + ","), std::string::npos) << name;
    // Pins one server function's typedef layout: one field per line after " *   ", closed by "}}
    // StaffOneClickAnswer".
    EXPECT_NE(expected.find("@typedef {{\n *   token_hash: string,\n * }} StaffOneClickAnswer"), std::string::npos);
}

}  // namespace
}  // namespace quenor::rpc
