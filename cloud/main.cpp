// quenor-cloud: the backend of Quenor Global Inventory. See cloud/README.md.
#include <string>
#include <vector>

#include "cli/commands.hpp"

int main(int argc, char** argv) {
    return quenor::cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
