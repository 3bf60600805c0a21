#include "vantorel/ui/app/view_table.hpp"

#include <algorithm>

#include "vantorel/codecs/video/video.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "vantorel/ui/views/review/cull.hpp"
#include "vantorel/ui/views/review/people_ui.hpp"
#include "vantorel/ui/views/review/dup_ui.hpp"

namespace vantorel::ui {

namespace {

// A thumbnail that cannot be made: a video's without ffmpeg.
bool thumbnail_impossible(const catalog::PhotoRecord& photo) {
    return photo.kind == catalog::PhotoKind::Video && !codecs::video::ffmpeg_path();
}

// The first `wanted` thumbnails (all of fewer photos) are there with none in flight. Failed
// thumbnails count as arrived, and so do those that cannot be made: nothing more comes for them.
bool thumbnails_ready(const App& app, std::size_t wanted) {
    const ThumbCache& cache = app.thumb_cache;
    const std::size_t first = std::min(app.photos.size(), wanted);
    std::size_t impossible = 0;
    for (std::size_t i = 0; i < first; ++i) {
        const catalog::PhotoRecord& p = app.photos[i];
        if (!cache.textures.contains(p.id) && !cache.has_failed(p.id) && thumbnail_impossible(p)) ++impossible;
    }
    return cache.in_flight.empty() && cache.settled() + impossible >= first;
}

bool always_ready(const App&) { return true; }
bool library_ready(const App& app) { return thumbnails_ready(app, 12); }
bool merge_ready(const App& app) { return thumbnails_ready(app, 5); }

// The open photo's preview rendered, the filmstrip's first cells' thumbnails there and nothing in
// flight, or nothing to wait for (no photo open, or its decode failed).
bool edit_ready(const App& app) {
    if (!app.open_photo_id || app.load_failed_photo == app.open_photo_id) return true;
    const bool shown = app.display_texture && app.display_texture->photo == *app.open_photo_id;
    return shown && !app.preview_dirty && thumbnails_ready(app, 8) && app.ai_in_flight.empty();
}

constexpr ViewRow kViews[] = {
    {ViewMode::Welcome, "", views::welcome_panel, always_ready},
    {ViewMode::Library, "Library", views::library_view, library_ready},
    {ViewMode::Edit, "Edit", views::edit_view, edit_ready},
    {ViewMode::Compare, "Compare", views::cull::compare_view, views::cull::previews_ready},
    {ViewMode::Merge, "Merge", views::merge_view, merge_ready},
    {ViewMode::People, "", views::people_ui::people_view, views::people_ui::people_ready},
    {ViewMode::Duplicates, "", views::dup_ui::duplicates_view, views::dup_ui::duplicates_ready},
};

}  // namespace

std::span<const ViewRow> view_table() { return kViews; }

const ViewRow& view_row(ViewMode mode) {
    for (const ViewRow& row : kViews)
        if (row.mode == mode) return row;
    return kViews[0];
}

}  // namespace vantorel::ui
