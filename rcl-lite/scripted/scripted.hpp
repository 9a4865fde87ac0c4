#pragma once
// Test hooks of the scripted backend.

namespace vellumor::rcl_lite::scripted {

// Forgets the loaded script, the use counts, the graph state and this process's nodes, and closes the
// call log, so that the next call reads RCL_LITE_SCRIPT and RCL_LITE_CALL_LOG again. For tests that
// play several scripts in one process; nodes and contexts of before must not be used afterwards.
void reset_session();

}  // namespace vellumor::rcl_lite::scripted
