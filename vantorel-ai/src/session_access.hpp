#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "vantorel/ai/sessions.hpp"

namespace vantorel::ai::sessions {

// Test seam: every later run of the shared session calls `inside_run` while it holds the
// session's lock, just before the model runs.
void hold_runs(const SharedSession& session, std::function<void()> inside_run);

// The path with repeated separators and "." components gone: equal keys for paths with equal
// components.
std::string path_key(const std::filesystem::path& model);

}  // namespace vantorel::ai::sessions
