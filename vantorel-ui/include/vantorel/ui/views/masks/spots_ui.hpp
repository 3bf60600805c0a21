#pragma once

// "Remove dust spots" and "Remove power lines" of the erase card: the search on a worker, the
// process-wide last finding it keeps, and the texts of the outcome. App::apply_spot_detection
// turns a finding into erase marks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/ai/spots.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/ui/app/jobs.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
}

namespace vantorel::ui::views::spots_ui {

// Each search is for one kind: dust spots, or power lines (`lines`).
inline constexpr std::string_view kDustButton = "Remove dust spots";
inline constexpr std::string_view kLinesButton = "Remove power lines";
inline constexpr std::string_view kLookingForDust = "Looking for dust spots\u2026";
inline constexpr std::string_view kLookingForLines = "Looking for power lines\u2026";
inline constexpr std::string_view kFailed = "Could not look for spots: ";

// "No dust spots were found.", "1 dust spot marked. Check the marks, then press Erase.", "2 power
// lines marked. …" and so on.
std::string result_message(bool lines, std::size_t marks);
// The history step of n marks, always in the plural: "Erase: 3 dust spots marked".
std::string history_label(bool lines, std::size_t marks);

// The last successful search of the process: one slot, replaced by each new finding whatever its
// photo. Only the UI thread uses it.
std::shared_ptr<const ai::SpotFinding> cached_finding(std::int64_t photo);
void remember_finding(std::int64_t photo, std::shared_ptr<const ai::SpotFinding> finding);
// Empties the slot: after a catalog restore, whose photo ids may name other photos.
void forget_last_finding();

// The worker's body: searches the picture with the models of the folder and sends one
// job::Spots for the photo.
using DetectWorker = std::function<void(JobSender tx, std::filesystem::path models,
                                        std::shared_ptr<const codecs::Picture> picture, std::int64_t photo,
                                        bool lines)>;
void detect_worker(JobSender tx, std::filesystem::path models, std::shared_ptr<const codecs::Picture> picture,
                   std::int64_t photo, bool lines);

// What the erase card passes as `enabled`: the open photo's picture is loaded and no busy text shows.
bool detect_ready(const App& app);

// The two buttons in one wrapping row, greyed and inert unless `enabled`. A click answers from the
// last finding when it is the open photo's, else starts a search on a worker.
void detect_section(bool enabled, const theme::Palette& palette, App& app);

}  // namespace vantorel::ui::views::spots_ui
