#pragma once

// Stacks: photos grouped under a top photo through the column `stack`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantorel::catalog {

// One photo's stack before an operation; the undo record of stacking and unstacking.
struct StackChange {
    std::int64_t photo = 0;
    std::optional<std::int64_t> stack;

    bool operator==(const StackChange&) const = default;
};

// The ids in decimal joined with "," (no spaces), for an IN list.
std::string id_list(std::span<const std::int64_t> ids);

}  // namespace vantorel::catalog
