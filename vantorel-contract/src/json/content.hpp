#pragma once

// Buffered JSON: a value whose objects keep their members in the order met, repeated keys included.
// Shapes are buffered whole before their kind is known; in-memory values are read through it too.

#include <string>
#include <utility>
#include <vector>

#include "vantorel/contract/json.hpp"

namespace vantorel::json::detail {

struct Content {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Seq, Map };
    Kind kind = Kind::Null;
    bool boolean = false;
    Number number = Number::from_u64(0);
    std::string string;
    std::vector<Content> seq;
    std::vector<std::pair<std::string, Content>> map;
};

// Objects become maps in key order.
Content to_content(Value&& value);
// The same from a value that stays as it is.
Content to_content(const Value& value);
// Maps become objects; of a repeated key the last value is kept.
Value to_value(Content&& content);

std::string describe(const Content& content);

}  // namespace vantorel::json::detail
