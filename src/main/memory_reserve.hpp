#pragma once
// Room for ending well when memory runs out. Unwinding from a failed allocation
// may itself need memory (a JSON document's destructor does; so do the error
// strings the client library keeps), and an allocation that fails there ends in
// std::terminate. So a block is reserved at start and given back when the first
// allocation fails, just before std::bad_alloc is thrown: what runs on the way
// to the fatal report then has that much room.

namespace vellumor {

// Reserves the block and installs the new-handler that gives it back. Throws
// std::bad_alloc when even the block does not fit.
void reserve_memory_for_failure();

}  // namespace vellumor
