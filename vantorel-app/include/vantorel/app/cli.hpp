#pragma once

#include <string>
#include <string_view>

namespace vantorel::app::cli {

// The help text of the command line, without its final line feed.
std::string_view help_text();

}  // namespace vantorel::app::cli
