/*
 * Asks the site's /latest.json for the newest version and turns the reply into one of three
 * verdicts: available, up to date or failed. UpdateCheck::start runs the request on a detached
 * thread, which sends its verdict back through a channel. UpdateCheck::poll belongs to the
 * interface's frame: it starts the one automatic check once its delay has passed, drains the
 * channel and stores what arrived. The worker holds copies of the address and the sender, so it
 * touches none of the check's fields.
 */
#include "vantorel/ui/online/updates.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

#include "vantorel/contract/files.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/online/model_fetch.hpp"

#ifndef VANTOREL_SITE_ADDRESS
#define VANTOREL_SITE_ADDRESS "https://vantorel.studio"
#endif

namespace vantorel::ui {

namespace {

bool digits_only(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Exactly three non-empty fields of ASCII digits.
bool three_digit_fields(std::string_view v) {
    for (int field = 0; field < 3; ++field) {
        const std::size_t dot = field < 2 ? v.find('.') : std::string_view::npos;
        if (field < 2 && dot == std::string_view::npos) return false;
        if (!digits_only(v.substr(0, dot))) return false;
        v = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
    }
    return true;
}

// Reads a version field leniently: one leading plus is allowed, and empty, non-digit or
// overflowing text gives 0.
std::uint64_t read_field(std::string_view f) {
    if (!f.empty() && f.front() == '+') f.remove_prefix(1);
    if (!digits_only(f)) return 0;
    std::uint64_t n = 0;
    for (const char c : f) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, since unsigned arithmetic would wrap silently: with n
        // at 1844674407370955161 a next digit of 5 still fits, while 6 returns 0.
        if (n > (UINT64_MAX - d) / 10) return 0;
        n = n * 10 + d;
    }
    return n;
}

}  // namespace

// A trailing slash is refused because paths such as "/latest.json" are appended with their own
// leading slash.
bool is_site_address(std::string_view address) {
    return !address.empty() && address.back() != '/' && model_fetch::is_allowed_address(address);
}

std::string_view default_site_address() { return VANTOREL_SITE_ADDRESS; }

std::string site_address(const std::filesystem::path& settings_path) {
    return AppSettings::site(AppSettings::load(settings_path)).value_or(std::string(default_site_address()));
}

// ---- Verdict ----

UpdateStatus UpdateStatus::from_response(long status, std::string_view body, std::string_view current) {
    if (status == 404 || status == 410) return up_to_date();
    if (status < 200 || status > 299) return failed(true);
    const std::optional<json::Object> object = read_json_object(body);
    if (!object) return up_to_date();
    const json::Value* member = object->find("version");
    const std::string* version = member == nullptr ? nullptr : member->as_string();
    // A missing or malformed version counts as no update. The strict test also keeps a text such
    // as "2.0.0-rc1" from being offered.
    if (version == nullptr || !three_digit_fields(*version)) return up_to_date();
    // Compared as numbers from the first field on, so 1.10.0 is newer than 1.9.9.
    if (updates::version_triple(*version) > updates::version_triple(current)) return available(*version);
    return up_to_date();
}

std::string UpdateStatus::message() const {
    switch (kind) {
        case Kind::Available: return "Version " + version + " is available.";
        case Kind::Failed:
            return server ? "The update server did not answer. Try again later."
                          : "The update check needs an internet connection. Try again later.";
        case Kind::UpToDate: break;
    }
    return "You have the newest version.";
}

UpdateStatus check_latest_version(std::string_view site, std::string_view current) {
    model_fetch::HttpSettings settings;
    settings.connect_timeout = std::chrono::seconds(10);
    settings.head_timeout = std::chrono::seconds(10);
    settings.idle_timeout = std::chrono::seconds(10);
    settings.total_timeout = std::chrono::seconds(10);
    model_fetch::HttpClient client(settings);
    // Stays empty until a status arrives, which separates no connection from a server that
    // answered and then broke off.
    std::optional<long> answered;
    std::string body;
    bool too_long = false;
    auto got = client.get(
        std::string(site) + "/latest.json", {},
        [&](long status) {
            answered = status;
            return true;
        },
        [&](std::span<const char> block) {
            if (body.size() + block.size() > kLatestBodyLimit) {
                too_long = true;
                return false;
            }
            body.append(block.data(), block.size());
            return true;
        });
    if (!answered) return UpdateStatus::failed(false);
    // A body too long, cut off or not UTF-8 reads as empty; the status still counts.
    if (!got || too_long || !is_valid_utf8(body)) body.clear();
    return UpdateStatus::from_response(*answered, body, current);
}

namespace updates {

// Cuts the text at the first hyphen and leaves missing fields at 0, so "2.5-beta" gives {2, 5, 0}.
// Text after a third dot is ignored.
std::array<std::uint64_t, 3> version_triple(std::string_view text) {
    std::array<std::uint64_t, 3> triple{0, 0, 0};
    text = text.substr(0, text.find('-'));
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        triple[i] = read_field(text.substr(0, dot));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return triple;
}

void check_worker(const Sender<UpdateMsg>& sender, bool manual, const std::string& site) {
    (void)sender.send(UpdateMsg{manual, check_latest_version(site, kRunningVersion)});
}

}  // namespace updates

// ---- App state ----

void UpdateCheck::start(bool manual) {
    // Made on the first check and reused, so that replies of overlapping checks arrive in one
    // queue.
    if (!channel) channel.emplace(ui::channel<updates::UpdateMsg>(wake));
    ++in_flight;
    if (manual) checking = true;
    // Detached: a check ends within its 10 s and only ever touches its own sending end.
    std::thread([sender = channel->first, manual, site = address] { updates::check_worker(sender, manual, site); })
        .detach();
}

void UpdateCheck::poll(App& app, gui::Gui& gui) {
    UpdateCheck& check = app.update_check;
    const double now = gui.input().time;
    if (!check.automatic_done) {
        if (!check.due) check.due = now + kAutomaticCheckDelay;
        if (now >= *check.due) {
            // Set before the settings are read, so a check that is switched off is not
            // reconsidered on later frames.
            check.automatic_done = true;
            if (!app.screenshot && AppSettings::updates_on(AppSettings::load(app.settings_path()))) check.start(false);
        } else {
            // Asks for a frame at the due time, because an idle interface might not call poll by
            // then.
            gui.repaint().after(*check.due - now);
        }
    }
    if (check.channel) {
        while (auto message = check.channel->second.try_recv()) {
            if (check.in_flight > 0) --check.in_flight;
            if (message->status.kind == UpdateStatus::Kind::Available) check.available = message->status.version;
            // An automatic check reports through available alone. A manual one also writes the
            // status text, so a failure is shown just to a user who asked.
            if (message->manual) {
                check.checking = false;
                app.status_text = message->status.message();
            }
        }
    }
    if (check.in_flight != 0) gui.repaint().after(kInFlightRepaint);
}

}  // namespace vantorel::ui
