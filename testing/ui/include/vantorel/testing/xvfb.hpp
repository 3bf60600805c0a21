#pragma once

// A virtual X server for window tests: Xvfb started on a display it picks itself (-displayfd), so
// parallel tests never share one, and ended by its process id.

#include <expected>
#include <memory>
#include <string>

#include "vantorel/codecs/process.hpp"

// In a GoogleTest body: `name` becomes a running Xvfb, or the test is skipped with the reason.
#define VANTOREL_XVFB(name)                                   \
    auto name##_made = ::vantorel::testing::Xvfb::start();    \
    if (!name##_made) GTEST_SKIP() << name##_made.error();    \
    auto& name = **name##_made

namespace vantorel::testing {

class Xvfb {
public:
    // Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp, waiting (up to 20 s) for the display
    // number it writes once it accepts clients.
    static std::expected<std::unique_ptr<Xvfb>, std::string> start();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }
    // "DISPLAY=:N", for a child's environment.
    std::string display_variable() const { return "DISPLAY=" + display_; }

private:
    explicit Xvfb(codecs::process::Child child, std::string display);
    codecs::process::Child child_;
    std::string display_;
};

}  // namespace vantorel::testing
