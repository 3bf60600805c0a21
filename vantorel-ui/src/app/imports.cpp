// Imports started from the window, and the Lightroom catalog conversion on its worker.

#include <fmt/format.h>

#include "vantorel/catalog/import.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

namespace lightroom_ui {

std::string success_text(const catalog::LightroomImportReport& report, std::int64_t ms) {
    std::string summary = catalog::lightroom::import_summary(report);
    constexpr std::string_view kNot = ". Not brought over:";
    // Gives the part that was not brought over its own paragraph: "3 photos. Not brought over:
    // masks" becomes "3 photos.", a blank line, then "Not brought over: masks". The replacement
    // has a line break after its full stop, so the search cannot match it again.
    for (auto at = summary.find(kNot); at != std::string::npos; at = summary.find(kNot, at + 1))
        summary.replace(at, kNot.size(), ".\n\nNot brought over:");
    return fmt::format("{}\n\nDone in {} ms. The .lrcat file was not changed.", summary, ms);
}

// An Io error without a system code shows its bare message; any other error shows its full text.
std::string error_text(const catalog::CatalogError& error) {
    const bool plain = error.kind() == catalog::CatalogError::Kind::Io && !error.io_code();
    return plain ? error.message() : error.text();
}

std::string failure_text(std::string_view error) { return fmt::format("{}\n\n{}", kFailed, error); }

std::string first_line(std::string_view text) {
    // Without a line break find gives npos and the whole text is kept. A Windows line end also
    // loses its carriage return.
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace lightroom_ui

namespace {

constexpr double kWorkRepaint = 0.2;  // seconds between the repaints that show a result promptly

}  // namespace

void App::start_import(std::vector<std::filesystem::path> sources, import_ui::ImportMode mode,
                       std::optional<std::filesystem::path> destination) {
    set_busy("Importing…", {BusyWork::Kind::Import, 0, {}});
    ++import_ui::lock_state()->running;
    // The worker gets copies and no reference to the App, so nothing it reads changes while it
    // runs. The second function turns a failure's text into an ordinary import result, so both
    // ways end in a delivery.
    spawn_worker(
        [path = catalog.path(), sources = std::move(sources), mode, destination = std::move(destination), wake = wake_] {
            import_ui::import_thread(path, sources, mode, destination, wake);
        },
        [wake = wake_](const std::string& text) {
            import_ui::deliver(std::unexpected(import_ui::ImportFailure{text}));
            if (wake) wake();
        });
}

void App::import_lightroom_catalog() {
    // A set start time doubles as the running flag: it is set before the worker starts and cleared
    // by poll_lightroom, so one conversion runs at a time.
    if (lightroom.started) {
        status_text = lightroom_ui::kAlreadyConverting;
        return;
    }
    auto chosen = dialogs::pick_file({}, dialogs::Filter{"Lightroom Catalog", {"lrcat"}});
    if (!chosen) {
        status_text = chosen.error();
        return;
    }
    // An empty choice without an error means that the dialog was cancelled, which changes nothing.
    if (!*chosen) return;
    // Made once and kept for later conversions; each worker sends through its own copy of the
    // sender.
    if (!lightroom.channel) lightroom.channel.emplace(make_channel<lightroom_ui::Converted>());
    set_busy(lightroom_ui::kConverting, {BusyWork::Kind::Lightroom, 0, {}});
    lightroom.started = std::chrono::steady_clock::now();
    const Sender<lightroom_ui::Converted> sender = lightroom.channel->first;
    spawn_worker(
        [sender, path = catalog.path(), lrcat = **chosen] {
            // The worker opens the catalog by path for itself and does not use the App's object
            // from another thread. Each way out has to send a result, or the start time would stay
            // set and block every later conversion.
            auto cat = catalog::Catalog::open(path);
            if (!cat) {
                sender.send({std::unexpected(cat.error().text())});
                return;
            }
            auto report = catalog::import::import_lightroom(*cat, lrcat);
            if (!report) sender.send({std::unexpected(lightroom_ui::error_text(report.error()))});
            else sender.send({std::move(*report)});
        },
        [sender](const std::string& text) { sender.send({std::unexpected(text)}); });
}

void App::poll_lightroom(gui::Gui& gui) {
    if (!lightroom.channel) return;
    while (auto converted = lightroom.channel->second.try_recv()) {
        const auto started = lightroom.started.value_or(std::chrono::steady_clock::now());
        lightroom.started.reset();
        std::string text;
        if (converted->result) {
            reload_photos();
            // Measured after the photos were reloaded, so the time shown includes that and the
            // wait for this poll.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            text = lightroom_ui::success_text(*converted->result, ms.count());
        } else {
            text = lightroom_ui::failure_text(converted->result.error());
        }
        theme::want_glyphs(text);
        // The status has room for the first line; the full text goes to the result window through
        // lightroom_result.
        status_text = lightroom_ui::first_line(text);
        lightroom_result = std::move(text);
        settle_busy({BusyWork::Kind::Lightroom, 0, {}});
        gui.repaint().now();
    }
    // The conversion's worker has no wake function, unlike the import's, so a timed repaint brings
    // the next poll even when there is no input.
    if (lightroom.started) gui.repaint().after(kWorkRepaint);
}

}  // namespace vantorel::ui
