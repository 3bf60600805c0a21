/*
 * Finds photos that match a described scene, and draws the search box with the chip that switches
 * this mode on. A chip click or an edit goes to schedule_search, which only sets a due time.
 * App::start_semantic_search starts a worker once that time has passed, and on later calls takes
 * the answer from the channel. The worker scores each candidate's image vector against the query's
 * vectors, first making and storing vectors that the catalog lacks, and sends back the best ids.
 * SearchState belongs to the calling side: the worker gets copies and answers only through the
 * channel.
 */
#include "vantorel/ui/views/review/semantic.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <exception>
#include <system_error>

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include "vantorel/ai/sessions.hpp"
#include "vantorel/ai/vision.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/top_bar/top_bar.hpp"

namespace vantorel::ui::views::semantic {

namespace {

using theme::TextStyle;

// Keeps the division in normalised_sum defined: a sum of all zeros stays zeros instead of turning
// into NaN, which would spread into every score.
constexpr float kNormFloor = 1e-8f;
constexpr float kIconSide = 12;
constexpr float kIconGap = 6;  // between the magnifier and the field
constexpr float kBoxRadius = 3;
const ImVec2 kKeyMargin{5, 1};
const ImVec2 kChipMargin{6, 1};
constexpr TextStyle kKeyStyle = TextStyle::Caption;  // 10 pt
constexpr TextStyle kChipStyle = TextStyle::Fine;    // 10.5 pt

// The element-wise sum of the vectors divided by its Euclidean norm (at least the floor).
std::vector<float> normalised_sum(std::span<const std::vector<float>> vectors) {
    // The longest vector sets the length, and a shorter one counts as zero in the places it lacks.
    // No vectors at all give an empty result.
    std::size_t length = 0;
    for (const auto& v : vectors) length = std::max(length, v.size());
    std::vector<float> sum(length, 0.0f);
    for (const auto& v : vectors)
        for (std::size_t i = 0; i < v.size(); ++i) sum[i] += v[i];
    double squares = 0;
    for (float x : sum) squares += static_cast<double>(x) * x;
    const float norm = std::max(static_cast<float>(std::sqrt(squares)), kNormFloor);
    for (float& x : sum) x /= norm;
    return sum;
}

// The work of one search, run on the worker. A failing text model, catalog or image model ends it
// with that error's text. A photo that cannot be decoded is only left out of the ranking.
std::expected<std::vector<std::int64_t>, std::string> run_search(const std::filesystem::path& catalog_path,
                                                                 const std::filesystem::path& models_dir,
                                                                 std::string_view query,
                                                                 const std::vector<SearchCandidate>& candidates) {
    const ai::AiContext context = ai::AiContext::with_runtime(models_dir);
    auto vectors = query_vectors(context, query);
    if (!vectors) return std::unexpected(vectors.error().message());

    auto cat = catalog::Catalog::open(catalog_path);
    if (!cat) return std::unexpected(cat.error().text());
    // Each stored vector is scored as it is read: no copy of the library's vectors is kept.
    std::unordered_map<std::int64_t, float> stored;
    stored.reserve(candidates.size());
    // The map may also fill with photos outside the candidates. That does no harm, because the
    // last loop looks up candidate ids only.
    cat->each_embedding(kImageModelId, [&](std::int64_t photo, std::span<const float> vector) {
        stored.insert_or_assign(photo, score(*vectors, vector));
    });

    // The image model opens also when nothing is missing, so that a missing file always shows.
    auto session = ai::open_model_session(context, ai::vision::kImageModel, kImageThreads);
    if (!session) return std::unexpected(session.error().message());
    ai::sessions::ModelSession model(std::move(*session));
    for (const SearchCandidate& c : candidates) {
        if (stored.contains(c.id)) continue;
        // A photo that does not decode (its file gone) stays without a vector: the next search tries it.
        auto picture = codecs::open_picture(c.path, kDecodeSide);
        if (!picture) continue;
        auto embedding = ai::vision::embed_image(model, *picture);
        // Unlike a picture that does not decode, a failing model ends the whole search. Vectors
        // stored before that point stay in the catalog, so the next search need not make them
        // again.
        if (!embedding) return std::unexpected(embedding.error().message());
        // A failed store only costs the next search the same work.
        (void)cat->store_embedding(c.id, kImageModelId, *embedding);
        stored.insert_or_assign(c.id, score(*vectors, *embedding));
    }
    std::vector<std::pair<std::int64_t, float>> scored;
    scored.reserve(candidates.size());
    // Walks the candidates and not the map, whose order is unspecified. top_matches sorts stably,
    // so photos with equal scores stay in candidate order.
    for (const SearchCandidate& c : candidates)
        if (auto found = stored.find(c.id); found != stored.end()) scored.emplace_back(c.id, found->second);
    return top_matches(scored, kMaxMatches);
}

// A frame of `size` at `at` with the text inside its margins; the colours are palette fields.
void boxed_text(ImDrawList* list, ImVec2 at, ImVec2 size, ImVec2 margin, TextStyle style, std::string_view text,
                gui::Rgba fill, gui::Rgba border, gui::Rgba colour) {
    widgets::frame(list, at, ImVec2(at.x + size.x, at.y + size.y), fill, border, kBoxRadius);
    theme::draw_text(list, ImVec2(at.x + margin.x, at.y + margin.y), style, text, colour);
}

// Whole points, so that the 1-point borders fall on pixels.
ImVec2 boxed_size(TextStyle style, std::string_view text, ImVec2 margin) {
    const ImVec2 m = theme::measure(style, text);
    return {std::round(m.x + 2 * margin.x), std::round(m.y + 2 * margin.y)};
}

}  // namespace

// The order is a contract with query_vectors: the first three texts carry the query, the last
// three are the neutral baseline. A text added or moved here needs the split there changed as
// well.
std::array<std::string, 6> query_texts(std::string_view query) {
    const std::string_view q = trim_unicode(query);
    return {fmt::format("a photo of {}", q), std::string(q), fmt::format("a picture of {}", q),
            "a photo", "a picture of something", "an image"};
}

// Picks at most n ids, best first, with a cut that depends on the best score. Scores that are not
// finite are dropped first, and an empty list or a best below -0.006 gives no matches.
std::vector<std::int64_t> top_matches(std::span<const std::pair<std::int64_t, float>> scored, std::size_t n) {
    std::vector<std::pair<std::int64_t, float>> sorted;
    sorted.reserve(scored.size());
    for (const auto& pair : scored)
        if (std::isfinite(pair.second)) sorted.push_back(pair);
    // strong_order gives floats a total order, as the sort needs; it places +0 above -0. Being
    // stable, the sort leaves equal scores in the order they came in.
    std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) { return std::strong_order(a.second, b.second) > 0; });
    std::vector<std::int64_t> kept;
    if (sorted.empty()) return kept;
    const float best = sorted.front().second;
    float cut = 0;
    // A best of 0.10 gives a cut of 0.035. A best of 0.02 would give 0.007, so the floor of 0.012
    // holds instead. A weak best of 0.001 keeps only what lies within 0.002 of it, down to -0.001.
    if (best >= 0.012f) cut = std::max(0.35f * best, 0.012f);
    else if (best >= -0.006f) cut = best - 0.002f;
    else return kept;  // also a best that is not a number
    // The list runs downwards, so the first score under the cut ends the search for more.
    for (const auto& [id, s] : sorted) {
        if (kept.size() >= n || !(s >= cut)) break;
        kept.push_back(id);
    }
    return kept;
}

// Embeds the six texts in one call and folds them into two vectors of unit length, one for the
// query and one for the baseline. An error of the text model is passed on unchanged.
std::expected<QueryVectors, ai::AiError> query_vectors(const ai::AiContext& context, std::string_view query) {
    const auto texts = query_texts(query);
    auto embedded = ai::vision::embed_texts(context, texts);
    if (!embedded) return std::unexpected(embedded.error());
    // first(3) and last(3) below are undefined on a shorter list, and with another count the two
    // groups would no longer match the order of query_texts.
    if (embedded->size() != texts.size())
        return std::unexpected(ai::AiError::runtime("the text model answered for another number of texts"));
    const std::span<const std::vector<float>> all(*embedded);
    return QueryVectors{normalised_sum(all.first(3)), normalised_sum(all.last(3))};
}

// The dot product of the photo's vector with query minus baseline, so what the photo shares with
// any picture cancels out. With query (0.6, 0.8), baseline (0, 1) and photo (1, 0) the score is
// 0.6. Vectors of unequal length are compared over the shortest, and an empty one scores 0.
float score(const QueryVectors& v, std::span<const float> e) {
    const std::size_t n = std::min({v.query.size(), v.baseline.size(), e.size()});
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += (v.query[i] - v.baseline[i]) * e[i];
    return sum;
}

// Scores from vectors already in memory. A candidate without one is left out, and the rest keep
// their order, which top_matches relies on for ties.
std::vector<std::pair<std::int64_t, float>> score_candidates(
    const QueryVectors& vectors, std::span<const SearchCandidate> candidates,
    const std::unordered_map<std::int64_t, std::vector<float>>& embeddings) {
    std::vector<std::pair<std::int64_t, float>> scored;
    scored.reserve(candidates.size());
    for (const SearchCandidate& c : candidates)
        if (auto found = embeddings.find(c.id); found != embeddings.end())
            scored.emplace_back(c.id, score(vectors, found->second));
    return scored;
}

void search_worker(const Sender<SearchMsg>& tx, const std::filesystem::path& catalog_path,
                   const std::filesystem::path& models_dir, const std::string& query,
                   const std::vector<SearchCandidate>& candidates) {
    // This error is what goes out when something other than a std::exception is thrown, since that
    // handler leaves the result alone. The query travels along so that the receiver can tell which
    // search was answered.
    SearchMsg msg{query, std::unexpected(std::string("the search ended without an answer"))};
    // Whatever happens inside, one answer goes out, so the driver's in-flight query clears.
    try {
        msg.result = run_search(catalog_path, models_dir, query, candidates);
    } catch (const std::exception& e) {
        msg.result = std::unexpected(std::string(e.what()));
    } catch (...) {
    }
    tx.send(std::move(msg));
}

// A frame 800 wide leaves 650 for the field; one 200 wide would leave 50, so the minimum of 120
// holds.
float field_width(float frame_width) { return std::max(frame_width - 150, 120.0f); }

// Draws magnifier, field and tail from left to right. text_changed and chip_clicked are only ever
// set to true here, so the caller has to clear them before each call.
void search_box(ImVec2 min, ImVec2 max, const theme::Palette& p, std::string& search, bool& describe_mode,
                float frame_width, bool& text_changed, bool& chip_clicked) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float middle = (min.y + max.y) / 2;
    icons::paint_icon(list, ImVec2(min.x, std::round(middle - kIconSide / 2)),
                      ImVec2(min.x + kIconSide, std::round(middle + kIconSide / 2)), icons::Icon::Search,
                      p.text_muted);
    const float field_x = min.x + kIconSide + kIconGap;
    ImGui::SetCursorScreenPos(ImVec2(field_x, min.y));
    const float width = field_width(frame_width);
    ImGui::SetNextItemWidth(width);
    // The four colours and two style variables pushed here must match the pop counts after the
    // field, or the styling leaks into the widgets drawn next.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, gui::to_toolkit_vec(p.text_muted));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    theme::want_glyphs(search);  // names in any script
    if (ImGui::InputTextWithHint(kSearchField, describe_mode ? kDescribeHint : kSearchHint, &search))
        text_changed = true;
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    search_box_tail(ImVec2(field_x + width, min.y), max, p, describe_mode, chip_clicked);
}

// Lays out from the right edge leftwards: the key hint ends at max.x and the chip sits one item
// gap before it. Of min only the y is used.
void search_box_tail(ImVec2 min, ImVec2 max, const theme::Palette& p, bool& describe_mode, bool& chip_clicked) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float middle = (min.y + max.y) / 2;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 key = boxed_size(kKeyStyle, kKeyText, kKeyMargin);
    const ImVec2 key_at(std::round(max.x - key.x), std::round(middle - key.y / 2));
    boxed_text(list, key_at, key, kKeyMargin, kKeyStyle, kKeyText, p.surface, p.border, p.text_muted);

    const ImVec2 chip = boxed_size(kChipStyle, kChipText, kChipMargin);
    const ImVec2 chip_at(key_at.x - gap - chip.x, std::round(middle - chip.y / 2));
    ImGui::SetCursorScreenPos(chip_at);
    // The click is handled before the chip is painted, so its colours show the new mode in the
    // same frame.
    const gui::Response r = gui::allocate_exact(kChipId, chip);
    if (r.clicked) {
        describe_mode = !describe_mode;
        chip_clicked = true;
    }
    if (describe_mode)
        boxed_text(list, chip_at, chip, kChipMargin, kChipStyle, kChipText, p.accent_soft, p.accent_line, p.accent);
    else
        boxed_text(list, chip_at, chip, kChipMargin, kChipStyle, kChipText, p.surface, p.border, p.text_dim);
    gui::hover_text(kChipHover);
}

// Puts a search off until typing pauses: edits at 1.0 and 1.2 s leave it due at 1.2 plus the
// delay. Expects describe_mode as it stands after the chip's toggle, so switching off, like
// emptying the text, cancels a waiting search. Returns true for a chip click even when the text is
// the same.
bool schedule_search(SearchState& state, std::string_view search, double now, bool text_changed, bool chip_clicked) {
    if (chip_clicked || (text_changed && state.describe_mode)) {
        state.search_due = state.describe_mode && !trim_unicode(search).empty();
        state.search_due_at = now + kSearchDelay;
        return true;
    }
    return text_changed;
}

}  // namespace vantorel::ui::views::semantic

namespace vantorel::ui {

namespace semantic = views::semantic;

namespace {

// The current query's photos with its search text left out, in grid order; none when the query fails.
std::vector<semantic::SearchCandidate> search_candidates(catalog::Catalog& cat, catalog::GridQuery query) {
    // The description is not a text filter: left in, it would narrow the candidates before any
    // picture was scored.
    query.search.clear();
    std::vector<semantic::SearchCandidate> out;
    auto rows = cat.query_photos(query);
    if (!rows) return out;
    out.reserve(rows->size());
    for (catalog::PhotoRecord& row : *rows) out.push_back({row.id, std::move(row.path)});
    return out;
}

}  // namespace

// Has two halves, to be called repeatedly: first it starts a search that has come due, then it
// empties the channel. It never waits for the worker.
void App::start_semantic_search(gui::Gui& gui) {
    SearchState& st = search_state;
    const double now = gui.input().time;
    if (st.search_due) {
        if (now >= st.search_due_at) {
            st.search_due = false;
            std::string text(trim_unicode(query.search));
            // The text and the mode are checked again, as both may have changed since the search
            // was scheduled; a search that no longer applies is dropped.
            if (!text.empty() && st.describe_mode) {
                // A newer search replaces the older one here without stopping its worker. The
                // older answer then no longer matches and leaves the busy text alone.
                st.in_flight = text;
                busy_text = semantic::kSearching;
                busy_work.reset();
                const Sender<semantic::SearchMsg> tx = st.channel.first;
                try {
                    // The candidates are read on the worker's own connection: over a large library
                    // the grid query alone would take longer than the frame.
                    spawn_worker(
                        [tx, body = search_worker, path = catalog.path(), models = ai_context.models_dir, text,
                         grid = query] {
                            auto cat = catalog::Catalog::open(path);
                            // A catalog that does not open leaves no candidates; the worker says why.
                            const auto candidates =
                                cat ? search_candidates(*cat, grid) : std::vector<semantic::SearchCandidate>{};
                            body(tx, path, models, text, candidates);
                        },
                        [tx, text](const std::string& failure) { tx.send({text, std::unexpected(failure)}); });
                } catch (const std::system_error& e) {
                    // A failed start takes the same way as any other answer: the loop below reads
                    // it in this very call and clears in_flight.
                    tx.send({text, std::unexpected(std::string(e.what()))});
                }
            }
        } else {
            // Asks for a frame when the delay ends; without it an idle window might not come back
            // here in time.
            gui.repaint().after(st.search_due_at - now);
        }
    }
    // Keeps frames coming while a worker runs, because its answer is noticed only when the channel
    // is polled below.
    if (st.in_flight) gui.repaint().after(semantic::kRunningRepaint);

    while (auto msg = st.channel.second.try_recv()) {
        if (st.in_flight && *st.in_flight == msg->query) {
            st.in_flight.reset();
            // Only the search's own text goes; another work's stays.
            if (!busy_work && busy_text == semantic::kSearching) busy_text.clear();
        }
        if (!msg->result) {
            const std::string& error = msg->result.error();
            static constexpr std::string_view kModels[] = {ai::vision::kImageModel, ai::vision::kTextModel};
            // When the error mentions "clip" and missing_model_packs returns true, the status line
            // is left as it is. That function is not called for other errors.
            if (error.find("clip") != std::string::npos && missing_model_packs(kModels, semantic::kFeature)) continue;
            status_text = std::string(semantic::kFailed) + error;
            continue;
        }
        // The ids are kept together with the query they answer, and are in place before the photos
        // reload. The query may be moved out only now, after the comparison above.
        st.last_result = {std::move(msg->query), std::move(*msg->result)};
        reload_photos();
    }
}

}  // namespace vantorel::ui
