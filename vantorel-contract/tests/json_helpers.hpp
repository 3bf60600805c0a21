#pragma once

// JSON helpers of the contract's tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vantorel/contract/json.hpp"

namespace vantorel::test {

// The object written as JSON text; an empty object (and a failed expectation) when it is not one.
inline json::Object obj(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    const json::Object* o = value ? value->as_object() : nullptr;
    EXPECT_NE(o, nullptr) << text;
    return o != nullptr ? *o : json::Object{};
}

inline std::string text(const json::Object& o) { return json::to_string(json::Value(o)); }

}  // namespace vantorel::test
