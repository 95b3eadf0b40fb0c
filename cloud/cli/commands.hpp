// The quenor-cloud command line. Each command has --help; errors print one sentence and exit 2
// (usage) or 1 (refused).
#pragma once

#include <string>
#include <vector>

namespace quenor::cli {

int run(const std::vector<std::string>& args);

}  // namespace quenor::cli
