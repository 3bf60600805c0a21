#pragma once

// Description search: the top bar's search row with its "By description" chip, the scheduling
// after it, the worker that ranks a view's photos by a typed description with the search models,
// and the ranking itself.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::semantic {

// One photo a search may return.
struct SearchCandidate {
    std::int64_t id = 0;
    std::string path;
    bool operator==(const SearchCandidate&) const = default;
};

// The answer of one search: the trimmed query it was started with, and the ids best first (at
// most kMaxMatches) or the error's text.
struct SearchMsg {
    std::string query;
    std::expected<std::vector<std::int64_t>, std::string> result;
};

// The search's state in the App, never saved.
struct SearchState {
    // The channel's sends run `wake` (the window's).
    explicit SearchState(std::function<void()> wake = {}) : channel(ui::channel<SearchMsg>(std::move(wake))) {}

    bool describe_mode = false;
    // A search is scheduled from input time search_due_at on.
    bool search_due = false;
    double search_due_at = 0;
    // The App keeps the first end, so the channel never reads as closed; each worker gets a copy.
    std::pair<Sender<SearchMsg>, Receiver<SearchMsg>> channel;
    // The query of the latest search started whose answer has not arrived.
    std::optional<std::string> in_flight;
    // The latest ids answer with its query.
    std::optional<std::pair<std::string, std::vector<std::int64_t>>> last_result;
};

inline constexpr std::string_view kImageModelId = "clip-vit-b32";
inline constexpr std::size_t kMaxMatches = 200;
// Longest side of the copy a photo without a stored vector is decoded at.
inline constexpr std::uint32_t kDecodeSide = 448;
inline constexpr unsigned kImageThreads = 4;
// Seconds of input time from the last change to the search's start, and the repaint while one runs.
inline constexpr double kSearchDelay = 0.5;
inline constexpr double kRunningRepaint = 0.1;

inline constexpr const char* kChipId = "##describe-chip";
inline constexpr std::string_view kChipText = "By description";
inline constexpr std::string_view kChipHover = "Find photos by what is in them. Works offline.";
inline constexpr const char* kDescribeHint = "Describe the photo, such as \u201Cdog on a beach\u201D";
inline constexpr std::string_view kKeyText = "/";
inline constexpr std::string_view kSearching = "Searching by description\u2026";
inline constexpr std::string_view kFeature = "Searching by description";
inline constexpr std::string_view kFailed = "Search by description failed: ";

// The texts the text model embeds for a query: three of the query, then three baselines.
std::array<std::string, 6> query_texts(std::string_view query);

// The ids kept of (id, score) pairs, best first, at most `n`: stable by score, cut off relative to
// the best score. Scores that are not finite (a damaged stored vector) are left out first.
std::vector<std::int64_t> top_matches(std::span<const std::pair<std::int64_t, float>> scored, std::size_t n);

// The query direction q and the baseline b: the normalised sums of the query's and the baselines'
// text embeddings.
struct QueryVectors {
    std::vector<float> query, baseline;
};
std::expected<QueryVectors, ai::AiError> query_vectors(const ai::AiContext& context, std::string_view query);

// Σ (q[i] − b[i]) × e[i] over the length all three have.
float score(const QueryVectors& vectors, std::span<const float> embedding);
// The score of every candidate with a vector, in candidate order.
std::vector<std::pair<std::int64_t, float>> score_candidates(
    const QueryVectors& vectors, std::span<const SearchCandidate> candidates,
    const std::unordered_map<std::int64_t, std::vector<float>>& embeddings);

// The body of one search's worker thread: ranks the candidates by the query and sends exactly one
// answer, also when something inside throws.
void search_worker(const Sender<SearchMsg>& tx, const std::filesystem::path& catalog_path,
                   const std::filesystem::path& models_dir, const std::string& query,
                   const std::vector<SearchCandidate>& candidates);
using SearchWorker = std::function<void(const Sender<SearchMsg>&, const std::filesystem::path&,
                                        const std::filesystem::path&, const std::string&,
                                        const std::vector<SearchCandidate>&)>;

// The search row inside the top bar's frame, from `min` to `max` (the frame's width `frame_width`):
// the magnifier, the field over the search text with the mode's hint, then the tail. Sets
// `text_changed` when the text changed and `chip_clicked` when the chip flipped the mode.
void search_box(ImVec2 min, ImVec2 max, const theme::Palette& palette, std::string& search, bool& describe_mode,
                float frame_width, bool& text_changed, bool& chip_clicked);
// From the row's right end leftwards, centred on its middle: the "/" key box, then the chip.
void search_box_tail(ImVec2 min, ImVec2 max, const theme::Palette& palette, bool& describe_mode, bool& chip_clicked);
// The field's width in a frame of that width.
float field_width(float frame_width);

// After the row: a chip click, or a change in description mode, schedules the search
// kSearchDelay after `now` (none for an empty trimmed text or with the mode off). True when the
// grid reloads: in those cases and for a change with the mode off.
bool schedule_search(SearchState& state, std::string_view search, double now, bool text_changed, bool chip_clicked);

}  // namespace vantorel::ui::views::semantic
