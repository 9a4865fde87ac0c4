#pragma once
// Whether this process has configured logging. As in real rcl, a node gets its /rosout publisher
// only after rcl_logging_configure has succeeded (client libraries call it at start-up; a bare rcl
// program does not) and when its options ask for one.

namespace vellumor::rcl_lite {

bool logging_configured();

// Back to a process that has not configured logging, for tests that need both in one process.
void forget_logging_configuration();

}  // namespace vellumor::rcl_lite
