/*
 * Builds answer shapes and checks a JSON answer against one. The ans helpers take and return Shape
 * by value, so or_null, with and the rest change their own copy and never the shared constants
 * such as ans::text. answer_problems starts a recursive walk at the root with an empty path. check
 * adds one sentence per departure to a shared list, descending into object fields, list elements
 * and map values and extending the path as it goes.
 */
#include "rpc/answer.hpp"

#include <algorithm>

namespace quenor::rpc {

using nlohmann::json;

namespace ans {

Shape or_null(Shape s) {
    // s is a copy, so ans::or_null(ans::text) leaves ans::text itself never-null.
    s.nullable = true;
    return s;
}

Shape object(std::vector<AnswerField> fields) { return {ShapeKind::Object, false, std::move(fields)}; }

// The element sits behind a shared_ptr so that a Shape can hold a Shape; copies of a list shape
// share one element shape.
Shape list(Shape element) { return {ShapeKind::List, false, {}, std::make_shared<const Shape>(std::move(element))}; }

Shape map(Shape value) { return {ShapeKind::Map, false, {}, std::make_shared<const Shape>(std::move(value))}; }

// The added fields follow the existing ones; names are not checked for duplicates.
Shape with(Shape object, std::vector<AnswerField> more) {
    for (auto& f : more) object.fields.push_back(std::move(f));
    return object;
}

// always=false: check skips this field when absent but still checks its type when present.
AnswerField sometimes(std::string name, Shape s) { return {std::move(name), std::move(s), false}; }

}  // namespace ans

namespace {

const char* kind_name(ShapeKind k) {
    switch (k) {
        case ShapeKind::Text: return "text";
        case ShapeKind::Integer: return "a whole number";
        case ShapeKind::Number: return "a number";
        case ShapeKind::Boolean: return "true or false";
        case ShapeKind::Object:
        case ShapeKind::Map: return "an object";
        case ShapeKind::List: return "a list";
        case ShapeKind::Any: return "any value";
    }
    return "?";
}

bool is_kind(ShapeKind k, const json& v) {
    switch (k) {
        case ShapeKind::Text: return v.is_string();
        case ShapeKind::Integer: return v.is_number_integer();
        // Number accepts integers as well, so a whole amount written without decimals passes.
        case ShapeKind::Number: return v.is_number();
        case ShapeKind::Boolean: return v.is_boolean();
        case ShapeKind::Object:
        case ShapeKind::Map: return v.is_object();
        case ShapeKind::List: return v.is_array();
        case ShapeKind::Any: return true;
    }
    return false;
}

// Answers nest a few levels at most: recursion is fine here (the walk runs in the tests).
void check(const Shape& shape, const json& v, const std::string& path, std::vector<std::string>& problems) {
    const std::string at = path.empty() ? "the answer" : path;
    if (v.is_null()) {
        // Any accepts null without or_null; a null value is never descended into.
        if (!shape.nullable && shape.kind != ShapeKind::Any) problems.push_back(at + ": null, declared never null");
        return;
    }
    if (!is_kind(shape.kind, v)) {
        // The offending value is cut to its first 80 characters to keep each sentence short.
        problems.push_back(at + ": " + v.dump().substr(0, 80) + " is not " + kind_name(shape.kind));
        return;
    }
    // Root fields get no prefix, so paths read "rows", then "rows[3].colour" further down.
    const std::string prefix = path.empty() ? "" : path + ".";
    switch (shape.kind) {
        case ShapeKind::Object:
            for (const AnswerField& f : shape.fields) {
                const auto it = v.find(f.name);
                if (it == v.end()) {
                    if (f.always) problems.push_back(prefix + f.name + ": missing, declared always answered");
                    continue;
                }
                check(f.shape, *it, prefix + f.name, problems);
            }
            // A second pass over the answer's keys reports any key the declaration lacks, by
            // linear search of the fields.
            for (auto it = v.begin(); it != v.end(); ++it)
                if (std::none_of(shape.fields.begin(), shape.fields.end(),
                                 [&](const AnswerField& f) { return f.name == it.key(); }))
                    problems.push_back(prefix + it.key() + ": answered but not declared");
            break;
        case ShapeKind::List:
            for (std::size_t i = 0; i < v.size(); ++i)
                check(*shape.element, v[i], path + "[" + std::to_string(i) + "]", problems);
            break;
        case ShapeKind::Map:
            // Map keys are data, so none is reported as undeclared; each value is checked against
            // the one element shape.
            for (auto it = v.begin(); it != v.end(); ++it) check(*shape.element, *it, prefix + it.key(), problems);
            break;
        default: break;
    }
}

}  // namespace

std::vector<std::string> answer_problems(const Shape& shape, const json& answer) {
    std::vector<std::string> problems;
    check(shape, answer, "", problems);
    return problems;
}

}  // namespace quenor::rpc
