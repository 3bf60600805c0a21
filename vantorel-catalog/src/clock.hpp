#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace vantorel::catalog {

// The system clock in milliseconds since 1970 UTC.
inline std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// "-MM-DD" of the UTC day of a time in ms since 1970: the end of every day text of that month and day.
inline std::string day_suffix(std::int64_t ms) {
    using namespace std::chrono;
    const year_month_day ymd{floor<days>(sys_time<milliseconds>(milliseconds(ms)))};
    return fmt::format("-{:02}-{:02}", static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

}  // namespace vantorel::catalog
