// Placeholder until the sampler lands.
#include "graph/sampler.hpp"

namespace vellumor {

Result<GraphSnapshot, RclError> sample_graph(const AgentNode&) { return GraphSnapshot{}; }

}  // namespace vellumor
