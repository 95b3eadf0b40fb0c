// What a function answers, declared beside its arguments: every field of the answer with its
// type and whether it may be null, nested rows as objects and lists of their own fields. The
// declarations are read three ways: the test support checks every answer the tests receive
// against them (an undeclared field, a missing one or a wrong type fails), `quenor-cloud schema
// --jsdoc` prints them as the page's JSDoc types, and GET /rest/v1/ serves them in the OpenAPI
// document (rpc/schema.hpp). They describe the wire as it is: a declaration never changes an answer.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quenor::rpc {

enum class ShapeKind {
    Text,
    Integer,  // a whole number on the wire
    Number,   // any number (money, fabric lengths): a whole one may be written without decimals
    Boolean,
    Object,  // the declared fields, and no others
    List,    // elements of one shape
    Map,     // an object keyed by data (a unit, say), each value of one shape
    Any,     // whatever JSON the caller stored (an audit entry's before and after)
};

struct AnswerField;

struct Shape {
    ShapeKind kind = ShapeKind::Any;
    bool nullable = false;
    std::vector<AnswerField> fields = {};       // Object
    std::shared_ptr<const Shape> element = {};  // List: each element; Map: each value
};

struct AnswerField {
    std::string name;
    Shape shape;
    bool always = true;  // false: answered in some cases only (each one says which)
};

// The building blocks of a declaration: ans::object({{"id", ans::text}, {"note", ans::or_null(ans::text)}}).
namespace ans {
inline const Shape text{ShapeKind::Text};
inline const Shape integer{ShapeKind::Integer};
inline const Shape number{ShapeKind::Number};
inline const Shape boolean{ShapeKind::Boolean};
inline const Shape any{ShapeKind::Any};
Shape or_null(Shape s);
Shape object(std::vector<AnswerField> fields);
Shape list(Shape element);
Shape map(Shape value);
// An object's fields followed by `more` (a summary and its rows, say).
Shape with(Shape object, std::vector<AnswerField> more);
// A field present in some answers only.
AnswerField sometimes(std::string name, Shape s);
}  // namespace ans

// Where `answer` departs from `shape`, one sentence each naming the path ("rows[3].colour: ..."),
// or none.
std::vector<std::string> answer_problems(const Shape& shape, const nlohmann::json& answer);

}  // namespace quenor::rpc
