#include "main/memory_reserve.hpp"

#include <cstdlib>
#include <new>

namespace vellumor {

namespace {

// Enough for unwinding a sample, or the scripted graph's half-read script of
// 20,000 topics (whose JSON destructor allocates), and for the report: with it the
// out-of-memory test's agent ends with 101 under every limit from 8,000 to 96,000
// KiB but a narrow band near 71,000 (the script's whole document being destroyed),
// with 1 MiB not under 45,000. Only address space until used: the pages are never
// touched.
constexpr std::size_t kReserveBytes = std::size_t{2} << 20;

void* g_reserve = nullptr;

// Called by operator new when an allocation fails: the block goes back, and the
// failure still reaches the code that asked (one handler, once).
void give_back_reserve() {
  std::free(g_reserve);
  g_reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

void reserve_memory_for_failure() {
  g_reserve = std::malloc(kReserveBytes);
  if (g_reserve == nullptr) throw std::bad_alloc();
  std::set_new_handler(give_back_reserve);
}

}  // namespace vellumor
