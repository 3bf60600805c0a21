#pragma once

// UTF-8 checks, repair and trimming (shared with every library), and case folding.

#include <string>
#include <string_view>

#include "vantorel/contract/utf8.hpp"

namespace vantorel::catalog {

// The contract's full Unicode lower case, shared with the codecs.
using vantorel::unicode_lower;

}  // namespace vantorel::catalog
