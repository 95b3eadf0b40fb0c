// quenor-cloud: the backend of Quenor Global Inventory. See cloud/README.md.
#include <string>
#include <vector>

#include "cli/commands.hpp"

// jemalloc's settings, read when it starts (the service links it where it is installed; without
// it this is an unused name). Memory a large answer used goes back to the system within about a
// second of its last use, by jemalloc's own background threads, instead of staying with each
// worker until that worker allocates again: after reading a draft of 10,000 lines the service
// returns to near its idle size.
extern "C" {
[[gnu::used]] const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}

int main(int argc, char** argv) { return quenor::cli::run(std::vector<std::string>(argv + 1, argv + argc)); }
