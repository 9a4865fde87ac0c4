#pragma once
// Builds one complete sample of the graph from the graph queries.

#include "model/model.hpp"
#include "sample/graph_queries.hpp"
#include "sample/rcl_error.hpp"
#include "sample/warning_sink.hpp"
#include "util/result.hpp"

namespace vellumor {

// The whole graph as `queries` see it now, or the error of the first query
// that failed (nothing partial). Names a node reports with no type or several
// types become warning lines written to `warnings`.
Result<GraphSnapshot, RclError> sample_graph(const GraphQueries& queries, WarningSink& warnings);

}  // namespace vellumor
