#pragma once

// The photo record as the JSON object agents get: every key present, null for absent values.

#include "vantorel/catalog/photo.hpp"
#include "vantorel/contract/json.hpp"

namespace vantorel::catalog {

json::Value photo_to_value(const PhotoRecord& photo);

}  // namespace vantorel::catalog
