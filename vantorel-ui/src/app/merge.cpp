#include <algorithm>

#include <fmt/format.h>

#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

std::vector<catalog::PhotoRecord> App::merge_candidates() const {
    // One walk over the list, as the merge view asks for them every frame: the selected rows in list
    // order, else the open photo's (the selection's own fallback).
    std::vector<catalog::PhotoRecord> candidates;
    bool any_selected = false;
    for (const catalog::PhotoRecord& row : photos) {
        if (!selection.contains(row.id)) continue;
        any_selected = true;
        if (row.kind != catalog::PhotoKind::Video) candidates.push_back(row);
    }
    if (!any_selected && open_photo_id)
        if (const catalog::PhotoRecord* row = photo_row(*open_photo_id); row && row->kind != catalog::PhotoKind::Video)
            candidates.push_back(*row);
    // std::string compares its bytes as unsigned chars, a prefix first.
    std::ranges::stable_sort(candidates, [](const catalog::PhotoRecord& a, const catalog::PhotoRecord& b) {
        const std::int64_t ta = a.taken_at.value_or(0), tb = b.taken_at.value_or(0);
        if (ta != tb) return ta < tb;
        return a.name < b.name;
    });
    return candidates;
}

std::vector<catalog::PhotoRecord> App::merge_photos() const {
    const std::size_t most = merge_ui::max_photos(merge_mode);
    std::vector<catalog::PhotoRecord> chosen;
    for (catalog::PhotoRecord& photo : merge_candidates()) {
        if (chosen.size() == most) break;
        if (!merge_left_out.contains(photo.id)) chosen.push_back(std::move(photo));
    }
    return chosen;
}

void App::start_merge() {
    if (merge_running) return;
    const std::vector<catalog::PhotoRecord> chosen = merge_photos();
    if (chosen.size() < 2) {
        merge_result = "Pick at least two photos in the Library.";
        return;
    }
    std::uint32_t width = 0, height = 0;
    merge_ui::MergeJob work(job_tx);
    for (const catalog::PhotoRecord& photo : chosen) {
        width = std::max(width, photo.width);
        height = std::max(height, photo.height);
        work.paths.push_back(photo.path);
    }
    work.decode_cap = merge_ui::decode_cap(chosen.size(), width, height);
    work.mode = merge_mode;
    work.projection = pano_projection;
    work.hdr_deghost = hdr_deghost;
    work.focus_blend_radius = focus_blend_radius;
    work.focus_halo_suppression = focus_halo_suppression;
    work.focus_contrast_weight = focus_contrast_weight;
    work.pano_boundary_warp = pano_boundary_warp / 100;
    work.hdr_align = hdr_align;
    work.pano_auto_crop = pano_auto_crop;
    work.pano_fill_edges = pano_fill_edges;
    work.focus_align = focus_align;

    // A merge runs to its end: the App joins it when it goes. Whatever escapes it still ends the
    // job, so the flag is always cleared.
    spawn_worker([work = std::move(work)]() mutable { merge_ui::run_merge_job(std::move(work)); },
                 [tx = job_tx](const std::string& text) {
                     tx.send(job::Merged{std::unexpected("The merge failed: " + text)});
                 });
    merge_running = true;
    merge_result = fmt::format("Merging {} photos on all CPU cores\u2026", chosen.size());
}

}  // namespace vantorel::ui
