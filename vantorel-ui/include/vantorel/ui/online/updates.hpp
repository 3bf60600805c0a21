#pragma once

// The update check: the small settings file beside the catalog, one HTTPS request for the site's
// "latest.json" on a thread of its own, its verdict, and the App's state of the checks in flight.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vantorel/contract/json.hpp"
#include "vantorel/ui/app/app_settings.hpp"
#include "vantorel/ui/app/channel.hpp"

namespace vantorel::ui {

namespace gui {
class Gui;
}
class App;

// The running program's version.
inline constexpr std::string_view kRunningVersion = "1.0.0";
// Seconds on the input clock from the first frame to the automatic check.
inline constexpr double kAutomaticCheckDelay = 20.0;
inline constexpr double kInFlightRepaint = 0.25;
inline constexpr std::size_t kLatestBodyLimit = 65'536;

// An address `open_url` accepts, without a trailing slash.
bool is_site_address(std::string_view address);
// This build's own site address.
std::string_view default_site_address();
// The settings file's "site", else this build's own.
std::string site_address(const std::filesystem::path& settings_path);

// The verdict of one check.
struct UpdateStatus {
    enum class Kind : std::uint8_t { UpToDate, Failed, Available };
    Kind kind = Kind::UpToDate;
    bool server = false;  // Failed: a server answered with an unexpected status
    std::string version;  // Available: as published

    static UpdateStatus up_to_date() { return {}; }
    static UpdateStatus failed(bool server) { return {Kind::Failed, server, {}}; }
    static UpdateStatus available(std::string version) { return {Kind::Available, false, std::move(version)}; }

    // 404 and 410: nothing published; 2xx: the body's "version" when newer; others: Failed.
    static UpdateStatus from_response(long status, std::string_view body, std::string_view current);
    std::string message() const;

    bool operator==(const UpdateStatus&) const = default;
};

// One GET of site + "/latest.json": 10 s for the whole request, at most 65,536 body bytes.
UpdateStatus check_latest_version(std::string_view site, std::string_view current);

namespace updates {

struct UpdateMsg {
    bool manual = false;
    UpdateStatus status;
};

// (major, minor, patch) of a version text: cut at the first "-", the first three "." fields, each
// decimal digits after an optional "+"; any other field reads as 0.
std::array<std::uint64_t, 3> version_triple(std::string_view text);

// The body of a check's thread: one check of the site, its verdict sent (dropped when nobody listens).
void check_worker(const Sender<UpdateMsg>& sender, bool manual, const std::string& site);

}  // namespace updates

// The App's update checks: the automatic one planned at the first frame, and those in flight.
struct UpdateCheck {
    std::optional<double> due;
    std::optional<std::pair<Sender<updates::UpdateMsg>, Receiver<updates::UpdateMsg>>> channel;
    std::optional<std::string> available;
    std::uint32_t in_flight = 0;
    bool checking = false;  // a manual check is in flight
    bool automatic_done = false;
    // The site the checks ask.
    std::string address;
    // Runs after each verdict is sent (the App's wake).
    std::function<void()> wake;

    // Starts one check on a thread of its own.
    void start(bool manual);
    // The frame's step: plans and starts the automatic check, takes the results waiting, and asks
    // for the repaints that keep them coming.
    static void poll(App& app, gui::Gui& gui);
};

}  // namespace vantorel::ui
