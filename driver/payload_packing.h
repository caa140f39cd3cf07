// Packing ahead in the update run: from the first payload entry the merge
// installs on, the texts of the entries after it are decoded from the
// payload and packed on worker threads ahead of the merge, so that the add
// of an entry writes packed bytes it already holds. The texts are those the
// extraction and the save of each entry give, and packing is the same on any
// thread, so the archives are byte for byte those of a run on one thread.
//
// Nothing here fails the run: an entry that cannot be read, decoded or
// packed ahead is packed by its add as ever, which meets any fault where the
// run on one thread meets it. The merge's order, its checks and its lock are
// untouched; an entry the merge passes over has its packing dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/entry_list.h"

namespace kelp {

// Begins the merge loop's packing session on up to jobs threads (0: one a
// core; 1: each entry packed by its add). Nothing starts before the first
// entry to install is offered.
void BeginPayloadPacking(unsigned jobs);
// For the add of the payload entry of node, the next one the merge installs
// (in payload order): waits for its text to be packed and offers the bytes
// to the add (OfferPackedBytes). Returns the entry's bytes as decoded and
// checked, held until the next call, or nullptr when nothing was packed
// ahead for it. The entries between the last one offered and node are dropped.
const std::vector<std::uint8_t>* OfferPayloadPacking(const EntryNode& node);
// Ends the session: the workers stop, whatever is held is dropped.
void EndPayloadPacking();

}  // namespace kelp
