// GET /rest/v1/: the OpenAPI document of every database function, for a caller with the key,
// against the real binary.
#include <gtest/gtest.h>
#include <set>

#include "rpc/registry.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

// Checks the refusal without a valid key and the shape of the document returned with one. The
// registry filled here is what the listed paths are compared against.
TEST(RestRoot, AnswersTheOpenApiDocumentOfEveryFunctionWithTheKeyOnly) {
    TestCloud cloud;
    rpc::Registry registered;
    // Filling a local registry the way the server does lets the test derive the expected paths
    // instead of hard-coding names, so adding a function needs no edit here.
    rpc::register_all(registered);

    // A missing key and a wrong one must both get 401 and must not leak any part of the document.
    for (const Headers& refused : {Headers{}, Headers{{"apikey", "not-the-key"}}}) {
        Reply r = cloud.request("GET", "/rest/v1/", "", refused);
        EXPECT_EQ(r.status, 401) << r.text;
        EXPECT_FALSE(r.body.contains("paths")) << r.text;
    }

    Reply r = cloud.request("GET", "/rest/v1/", "", {{"apikey", cloud.api_key()}});
    ASSERT_EQ(r.status, 200) << r.text;
    // rfind at position 0 matches only at the start, so a charset suffix after the media type
    // still passes.
    EXPECT_EQ(r.header("Content-Type").rfind("application/json", 0), 0u);
    const json& doc = r.body;
    EXPECT_EQ(doc.value("openapi", ""), "3.0.3");
    std::set<std::string> listed;
    // Only the keys under "paths" are collected. Comparing sets ignores order and reports both
    // extra and missing entries.
    for (auto it = doc.at("paths").begin(); it != doc.at("paths").end(); ++it) listed.insert(it.key());
    std::set<std::string> expected;
    // Each registered name maps to one path, e.g. "x" gives "/rpc/x".
    for (const std::string& name : registered.names()) expected.insert("/rpc/" + name);
    EXPECT_EQ(listed, expected);

    // A function's arguments (types, limits, which are required) and its answer's fields.
    const json& close = doc.at("paths").at("/rpc/quenor_shipment_close_v314").at("post");
    const json& args = close.at("requestBody").at("content").at("application/json").at("schema");
    EXPECT_EQ(args.at("required"), json::array({"p_shipment_id"}));
    EXPECT_EQ(args.at("properties").at("p_shipment_id").at("format"), "uuid");
    EXPECT_FALSE(args.at("additionalProperties").get<bool>());
    const json& answer = close.at("responses").at("200").at("content").at("application/json").at("schema");
    EXPECT_EQ(answer.at("properties").at("alerts"), json({{"type", "array"}, {"items", {{"type", "string"}}}}));
    EXPECT_EQ(answer.at("properties").at("variance").at("properties").at("over").at("type"), "integer");

    const json& search = doc.at("paths").at("/rpc/quenor_shipment_style_search_v334").at("post");
    const json& search_args = search.at("requestBody").at("content").at("application/json").at("schema");
    EXPECT_EQ(search_args.at("properties").at("p_search").at("maxLength"), 200);
    EXPECT_EQ(search_args.at("properties").at("p_limit").at("default"), 30);
    const json& row = search.at("responses")
                          .at("200")
                          .at("content")
                          .at("application/json")
                          .at("schema")
                          .at("properties")
                          .at("rows")
                          .at("items");
    // value("nullable", false) treats an absent flag as false. The first check therefore needs the
    // flag present and true; the second passes when it is absent or false.
    EXPECT_TRUE(row.at("properties").at("year").value("nullable", false));
    EXPECT_FALSE(row.at("properties").at("style_code").value("nullable", false));
}

}  // namespace
}  // namespace quenor::testing
