/*
 * Concatenates the core's messages with each area's messages into one list of pointers, core first
 * and then the areas in the order listed. Nothing here removes duplicates, so an area listed twice
 * would appear twice.
 */
#include "rpc/messages.hpp"

#include "domain/catalogue/catalogue_messages.hpp"
#include "domain/catalogue/registry_messages.hpp"
#include "domain/fabric/fabric_messages.hpp"
#include "domain/files/label_messages.hpp"
#include "domain/identity/account_messages.hpp"
#include "domain/inventory/figures_messages.hpp"
#include "domain/inventory/inventory_messages.hpp"
#include "domain/inventory/receiving_messages.hpp"
#include "domain/samples/sample_messages.hpp"
#include "domain/shipments/shipment_messages.hpp"

namespace quenor {

std::vector<const Message*> all_messages() {
    std::vector<const Message*> all = core_messages();
    for (const auto& area :
         {catalogue_messages(), shipment_messages(), sample_messages(), inventory_messages(), receiving_messages(),
          figures_messages(), fabric_messages(), label_messages(), account_messages(), registry_messages()})
        all.insert(all.end(), area.begin(), area.end());
    return all;
}

}  // namespace quenor
