#include "rpc/schema.hpp"

#include <cctype>
#include <regex>
#include <set>
#include <stdexcept>

namespace quenor::rpc {

using nlohmann::json;

namespace {

// ---- OpenAPI -----------------------------------------------------------------------------------

json schema_of(const Shape& s) {
    json out;
    switch (s.kind) {
        case ShapeKind::Text: out = {{"type", "string"}}; break;
        case ShapeKind::Integer: out = {{"type", "integer"}}; break;
        case ShapeKind::Number: out = {{"type", "number"}}; break;
        case ShapeKind::Boolean: out = {{"type", "boolean"}}; break;
        case ShapeKind::Object: {
            json properties = json::object();
            json required = json::array();
            for (const AnswerField& f : s.fields) {
                properties[f.name] = schema_of(f.shape);
                if (f.always) required.push_back(f.name);
            }
            out = {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
            if (!required.empty()) out["required"] = required;
            break;
        }
        case ShapeKind::List: out = {{"type", "array"}, {"items", schema_of(*s.element)}}; break;
        case ShapeKind::Map: out = {{"type", "object"}, {"additionalProperties", schema_of(*s.element)}}; break;
        case ShapeKind::Any: out = json::object(); break;
    }
    if (s.nullable) out["nullable"] = true;
    return out;
}

json schema_of(const Param& p) {
    json out;
    switch (p.type) {
        case Type::Text: out = {{"type", "string"}, {"maxLength", p.max_length}}; break;
        case Type::Id: out = {{"type", "string"}, {"format", "uuid"}}; break;
        case Type::Integer: out = {{"type", "integer"}}; break;
        case Type::Number: out = {{"type", "number"}}; break;
        case Type::Boolean: out = {{"type", "boolean"}}; break;
        case Type::List: {
            json items = json::object();
            if (!p.fields.empty()) {
                json properties = json::object();
                for (const Field& f : p.fields) properties[f.name] = {{"type", "string"}, {"maxLength", f.max_length}};
                items = {{"type", "object"}, {"properties", properties}};
            }
            out = {{"type", "array"}, {"items", items}};
            break;
        }
        case Type::Object: out = {{"type", "object"}}; break;
        case Type::Any: out = json::object(); break;
    }
    if (p.type == Type::List || p.type == Type::Object || p.type == Type::Any)
        out["description"] = "Every text inside at most " + std::to_string(p.max_length) + " characters.";
    if (!p.required) out["nullable"] = true;
    if (!p.fallback.is_null()) out["default"] = p.fallback;
    return out;
}

json operation_of(const Function& f) {
    json properties = json::object();
    json required = json::array();
    for (const Param& p : f.params) {
        properties[p.name] = schema_of(p);
        if (p.required) required.push_back(p.name);
    }
    json arguments = {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
    if (!required.empty()) arguments["required"] = required;
    const json error = {{"$ref", "#/components/responses/Error"}};
    return {
        {"operationId", f.name},
        {"requestBody", {{"required", true}, {"content", {{"application/json", {{"schema", arguments}}}}}}},
        {"responses",
         {{"200",
           {{"description", "The answer."}, {"content", {{"application/json", {{"schema", schema_of(f.answer)}}}}}}},
          {"400", error},
          {"401", error},
          {"403", error},
          {"404", error},
          {"409", error}}}};
}

// ---- JSDoc -------------------------------------------------------------------------------------

std::string indent(int depth) { return " * " + std::string(static_cast<std::size_t>(depth) * 2, ' '); }

std::string jsdoc_of(const Shape& s, int depth) {
    std::string out;
    switch (s.kind) {
        case ShapeKind::Text: out = "string"; break;
        case ShapeKind::Integer:
        case ShapeKind::Number: out = "number"; break;
        case ShapeKind::Boolean: out = "boolean"; break;
        case ShapeKind::Object:
            out = "{\n";
            for (const AnswerField& f : s.fields)
                out += indent(depth + 1) + f.name + (f.always ? "" : "?") + ": " + jsdoc_of(f.shape, depth + 1) + ",\n";
            out += indent(depth) + "}";
            break;
        case ShapeKind::List: out = "Array<" + jsdoc_of(*s.element, depth) + ">"; break;
        case ShapeKind::Map: out = "{[key: string]: " + jsdoc_of(*s.element, depth) + "}"; break;
        case ShapeKind::Any: out = "*"; break;
    }
    return s.nullable ? "(" + out + "|null)" : out;
}

std::string typedef_of(const std::string& name, const std::string& about, const Shape& s) {
    return "/**\n * " + about + "\n * @typedef {" + jsdoc_of(s, 0) + "} " + answer_type_name(name) + "\n */\n";
}

}  // namespace

std::string answer_type_name(const std::string& function_name) {
    static const std::regex prefix("^quenor(-vantle)?[-_]");
    static const std::regex version("[-_]v[0-9]+$");
    const std::string bare = std::regex_replace(std::regex_replace(function_name, prefix, ""), version, "");
    std::string out;
    bool capital = true;
    for (char c : bare) {
        if (c == '_' || c == '-') {
            capital = true;
            continue;
        }
        out += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        capital = false;
    }
    return out + "Answer";
}

json openapi_document(const Registry& functions) {
    json paths = json::object();
    for (const std::string& name : functions.names())
        paths["/rpc/" + name] = {{"post", operation_of(*functions.find(name))}};
    const json error_body = {{"type", "object"},
                             {"properties",
                              {{"code", {{"type", "string"}}},
                               {"message", {{"type", "string"}}},
                               {"details", {{"type", "string"}, {"nullable", true}}},
                               {"hint", {{"type", "string"}, {"nullable", true}}}}}};
    return {{"openapi", "3.0.3"},
            {"info",
             {{"title", "quenor-cloud database functions"},
              {"version", QUENOR_VERSION},
              {"description",
               "Each database function is called with POST /rest/v1/rpc/<name>, its arguments as a JSON "
               "object, the publishable key in the apikey header and a session's access token as the bearer."}}},
            {"servers", json::array({{{"url", "/rest/v1"}}})},
            {"security", json::array({{{"apikey", json::array()}, {"bearer", json::array()}}})},
            {"paths", paths},
            {"components",
             {{"securitySchemes",
               {{"apikey", {{"type", "apiKey"}, {"in", "header"}, {"name", "apikey"}}},
                {"bearer", {{"type", "http"}, {"scheme", "bearer"}, {"bearerFormat", "JWT"}}}}},
              {"responses",
               {{"Error",
                 {{"description", "The call was refused; message says why."},
                  {"content", {{"application/json", {{"schema", error_body}}}}}}}}}}}};
}

std::string jsdoc_typedefs(const Registry& functions, const ServerRegistry& server_functions) {
    std::string out =
        "// Generated by `quenor-cloud schema --jsdoc` from the declarations in cloud/rpc/ when the\n"
        "// cloud is built: do not edit. One type per function's answer, and RpcAnswers, each database\n"
        "// function's name to its answer's type.\n\n";
    std::set<std::string> types;
    auto add = [&](const std::string& name, const std::string& about, const Shape& s) {
        if (!types.insert(answer_type_name(name)).second)
            throw std::logic_error("two functions answer the type " + answer_type_name(name));
        out += typedef_of(name, about, s) + "\n";
    };
    for (const std::string& name : functions.names()) add(name, name, functions.find(name)->answer);
    for (const std::string& name : server_functions.names()) {
        const ServerFunction& f = *server_functions.find(name);
        if (f.answer.shape.kind != ShapeKind::Any) add(name, name + " (server function)", f.answer.shape);
    }
    out += "/**\n * @typedef {{\n";
    for (const std::string& name : functions.names()) out += indent(1) + name + ": " + answer_type_name(name) + ",\n";
    out += " * }} RpcAnswers\n */\n";
    return out;
}

}  // namespace quenor::rpc
