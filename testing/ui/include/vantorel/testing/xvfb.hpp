#pragma once

// A virtual X server for window tests: Xvfb started on a display it picks itself (-displayfd), so
// parallel tests never share one, and ended by its process id.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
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

// The other visible window of the server than `main` (a dialog once it shows), within 30 s.
std::optional<std::string> other_window(const Xvfb& x, const std::string& main);

// In the system's file chooser titled `title` (waited for up to 30 s): out of its Recent list (its
// Home entry, as Recent takes no typed location), then `path` typed into its location field and
// Return. The error says which step failed.
std::expected<void, std::string> choose_in_chooser(const Xvfb& x, const std::string& title,
                                                   const std::filesystem::path& path);

}  // namespace vantorel::testing
