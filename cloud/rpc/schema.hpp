// The registry's declarations as documents for other tools: the OpenAPI document GET /rest/v1/
// serves (every database function at /rpc/<name>, with its arguments and its answer), and the
// JSDoc types the page's type check reads (`quenor-cloud schema --jsdoc`, written at build time to
// page/src/shared/answers.generated.js).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "rpc/registry.hpp"
#include "rpc/server_functions.hpp"

namespace quenor::rpc {

// An OpenAPI 3 document of every database function, at the service's version.
nlohmann::json openapi_document(const Registry& functions);

// One JSDoc typedef per function answer ("ShipmentsPageAnswer" for quenor_shipments_page_v314;
// server functions that answer JSON too), and `RpcAnswers`, each database function's name to its
// answer's type.
std::string jsdoc_typedefs(const Registry& functions, const ServerRegistry& server_functions);

// The name of a function's answer type: its name without the "quenor_" (or "quenor-vantle-")
// prefix and version, in capitals, and "Answer".
std::string answer_type_name(const std::string& function_name);

}  // namespace quenor::rpc
