// The registry's checks of declared arguments that need no service: every text has a length
// (its declaration's, else the default), counted in characters, and the texts inside lists and
// untyped arguments are held to limits too, however deep they sit.
#include "rpc/registry.hpp"

#include <gtest/gtest.h>

#include "core/api_error.hpp"

namespace quenor::rpc {
namespace {

// A function declaring one argument of each kind the checks treat apart.
Function declared() {
    // Each argument is set up to reach a different path of the checks. p_code has its own limit,
    // which the cases show is 64. p_note names no limit, so it falls back to the default of 1000.
    // p_events is a list whose elements declare limits for two fields: 64 for event_id and 100 for
    // reference. p_anything is untyped, so every text anywhere inside it is checked.
    return {"quenor_test_texts",
            {{"p_code", Type::Text, nullptr, false, text_limit::kCode},
             {"p_note", Type::Text},
             {"p_events",
              Type::List,
              json::array(),
              false,
              text_limit::kDefault,
              {{"event_id", text_limit::kEventId}, {"reference", text_limit::kReference}}},
             {"p_anything", Type::Any}},
            ans::object({}),
            domain::kEveryRole,
            kUnscoped,
            store::TxMode::Read,
            [](Call&) { return json(nullptr); }};
}

// Builds a one-element list holding a one-field object. For example, events_with("event_id", "x")
// gives [{"event_id": "x"}].
json events_with(const char* field, const std::string& value) { return json::array({{{field, value}}}); }

// The refusal's message, or "" when the body passes.
std::string refusal(const json& body) {
    // The text checks run before the argument checks, so the message returned comes from whichever
    // check throws first. The EXPECT inside the catch records a wrong error kind but still returns
    // the message, so the table comparison reports the case as well.
    try {
        check_texts(declared(), body);
        check_arguments(declared(), body);
        return "";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.kind, ErrorKind::BadRequest) << e.message();
        return e.message();
    }
}

// The refusal names the argument or field without its "p_" prefix and with underscores turned into
// spaces. For example, p_events.event_id is refused as "The event id", and p_anything as "The
// anything".
TEST(TextLimits, EveryTextHasOneNamedInItsRefusal) {
    std::string accented;
    for (int i = 0; i < 64; ++i) accented += "\xC3\xA9";  // 64 characters, 128 bytes
    struct Case {
        const char* what;
        json body;
        std::string refusal;
    };
    const Case cases[] = {
        {"a code at its limit", {{"p_code", std::string(64, 'c')}}, ""},
        {"a code over it", {{"p_code", std::string(65, 'c')}}, "The code may be at most 64 characters long."},
        {"characters, not bytes", {{"p_code", accented}}, ""},
        {"undeclared: the default", {{"p_note", std::string(1000, 'n')}}, ""},
        {"over the default", {{"p_note", std::string(1001, 'n')}}, "The note may be at most 1000 characters long."},
        {"a NUL in a text",
         {{"p_note", std::string("a\0b", 3)}},
         "The note may not contain control characters (such as NUL, tab or a line break)."},
        {"a list element's declared field",
         {{"p_events", events_with("event_id", std::string(65, 'e'))}},
         "The event id may be at most 64 characters long."},
        {"a NUL in a declared field",
         {{"p_events", events_with("event_id", std::string("e\0", 2))}},
         "The event id may not contain control characters (such as NUL, tab or a line break)."},
        {"a reference",
         {{"p_events", events_with("reference", std::string(101, 'r'))}},
         "The reference may be at most 100 characters long."},
        {"an element's undeclared text: the argument's limit",
         {{"p_events", events_with("other", std::string(1001, 'o'))}},
         "The events may be at most 1000 characters long."},
        {"a text deep in an untyped argument",
         {{"p_anything", {{"a", json::array({{{"b", std::string(1001, 'x')}}})}}}},
         "The anything may be at most 1000 characters long."},
        {"a number where an event's text is expected is the handler's to refuse",
         {{"p_events", json::array({{{"event_id", 7}}})}},
         ""},
    };
    // The `what` label is printed on a mismatch, so a failure names its case rather than an array
    // index.
    for (const Case& c : cases) EXPECT_EQ(refusal(c.body), c.refusal) << c.what;
}

// A walk that recursed once per level would need 100000 nested calls to reach the over-long text
// at the bottom.
TEST(TextLimits, ArgumentsNestedThousandsDeepAreWalkedWithoutRecursion) {
    json deep = std::string(1001, 'd');
    for (int i = 0; i < 100000; ++i) deep = json::array({std::move(deep)});
    // Only the innermost value is a text, so the refusal proves the walk reached the very bottom.
    EXPECT_EQ(refusal({{"p_anything", deep}}), "The anything may be at most 1000 characters long.");
}

// p_code is a Text argument. Giving it element fields is a fault in the declaration itself, so it
// throws logic_error rather than refusing a request.
TEST(TextLimits, ElementFieldsOnlyOnLists) {
    Function f = declared();
    f.params[0].fields = {{"x", 1}};
    EXPECT_THROW(check_declaration(f), std::logic_error);
}

}  // namespace
}  // namespace quenor::rpc
