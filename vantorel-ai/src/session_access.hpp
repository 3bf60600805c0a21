#pragma once

#include <functional>

#include "vantorel/ai/sessions.hpp"

namespace vantorel::ai::sessions {

// Test seam: every later run of the shared session calls `inside_run` while it holds the
// session's lock, just before the model runs.
void hold_runs(const SharedSession& session, std::function<void()> inside_run);

}  // namespace vantorel::ai::sessions
