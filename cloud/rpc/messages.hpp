// The whole message catalogue: the core's messages and every area's, assembled here, above the
// domain, so that no lower layer depends on an area. A new area lists its messages function here.
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {

// Every message of the catalogue, for the lint test and for docs.
std::vector<const Message*> all_messages();

}  // namespace quenor
