// The demo company's recent history, so that every workspace opens on a living state: Northline
// Apparel's shipments in every confirmed status (one closed with a size swap), stock on hand at
// its Toronto warehouse and Queen Street store, a month of sales and returns with a markdown
// halfway, a low-stock item, a receiving alert, and an open draft at the origin.
//
// Everything is written by the domain functions the service calls for the same actions (draft
// scans, dispatch, scan batches, close, style update), signed in as the demo account whose job
// it is; only the times are then moved back to when the story says each step happened.
#pragma once

#include "store/db.hpp"

namespace quenor::domain {

/// Seeds the history into a company just seeded by seed_demo(), relative to the current time.
void seed_demo_activity(store::Tx& tx);

}  // namespace quenor::domain
