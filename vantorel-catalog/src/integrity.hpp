#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vantorel::catalog {

// The verdict on the texts of "PRAGMA integrity_check": passed exactly when they are one "ok";
// otherwise all texts joined by "; ".
std::expected<void, std::string> integrity_verdict(const std::vector<std::string>& texts);

}  // namespace vantorel::catalog
