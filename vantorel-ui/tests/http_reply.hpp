#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vantorel/testing/http_server.hpp"

namespace vantorel::ui_test {

// A reply of the status and body, its body stalled after `stall` bytes when given.
inline testing::HttpReply reply(int status, std::string body, std::optional<std::uint64_t> stall = {}) {
    testing::HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.stall_after = stall;
    return r;
}

}  // namespace vantorel::ui_test
