// Placeholder until the sampling cycle lands.
#include "cycle.hpp"

#include <unistd.h>

namespace vellumor {

void run_cycles(const AgentNode&, std::uint64_t, OutputFormat) {
  for (;;) ::pause();
}

}  // namespace vellumor
