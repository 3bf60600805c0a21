/*
 * Brings what background workers send back into the App's state. drain_jobs empties the job
 * channel batch by batch and hands each message to Apply, which has one overload per message type.
 * Results tied to a photo are checked against the open one, since the user may have moved on while
 * the worker ran. Busy texts are settled with the same kind, photo and tool they were set with, or
 * they would stay up. Results then go into the asset cache, the recipe, the catalog or the status
 * text.
 */
#include "vantorel/ui/app/actions.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "vantorel/catalog/import.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/contract/ai_target.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/strokes.hpp"
#include "vantorel/ui/views/masks/stroke_paint.hpp"

namespace vantorel::ui::actions {

// A target without a label reads as "AI", so a failure still makes a sentence: "AI map
// unavailable: …".
std::string_view plane_label(AiTarget kind) {
    const std::string_view label = label_of(kind);
    return label.empty() ? std::string_view("AI") : label;
}

namespace {

// Fringe estimates below this confidence are not applied.
constexpr float kFringeConfidence = 0.3f;

// Made afresh for each message. It holds only references, which is why its const methods can still
// change the App.
struct Apply {
    App& app;
    gui::Gui& gui;

    using Kind = BusyWork::Kind;
    // With no photo open the comparison is false for any id, so the message is dropped.
    bool for_open(std::int64_t photo) const { return app.open_photo_id == photo; }
    // The open photo's planes: "Finding …" goes once none is in flight.
    void settle_planes(std::int64_t photo) const {
        if (app.ai_in_flight.empty()) app.settle_busy({Kind::AiPlanes, photo, {}});
    }

    // The recipe's first edit of the tool (appended at the tool's defaults when there is none), on.
    Edit& switched_on_edit(std::string_view tool) const {
        // The returned reference points into recipe.edits; use it before anything adds or removes
        // an edit.
        auto edit = std::ranges::find(app.recipe.edits, tool, &Edit::tool);
        if (edit == app.recipe.edits.end()) {
            app.recipe.edits.push_back(Edit::new_(tool, tools::default_params(tool), app.recipe));
            // Appending invalidates the iterator from the search, so it is taken again at the new
            // last edit.
            edit = app.recipe.edits.end() - 1;
        }
        edit->enabled = true;
        return *edit;
    }

    // A decoded picture (or a video's frame) of the open photo becomes the source; true when it
    // replaced another photo's.
    bool show_picture(std::int64_t photo, codecs::Picture& picture) const {
        // Worked out before the source fields are overwritten below. Without a texture the picture
        // counts as a new photo's, even when the id matches.
        const bool same_photo = app.source_texture && app.source_photo == photo;
        app.source_texture = app.engine->upload_picture(picture);
        app.source_photo = photo;
        app.source_flag = picture.hdr ? 1 : 0;
        // The picture is moved away here, so the upload and the hdr flag have to be read from it
        // first.
        app.shown_picture.emplace(photo, std::make_shared<const codecs::Picture>(std::move(picture)));
        app.preview_dirty = true;
        return !same_photo;
    }

    // The busy text is settled before the engine check, so "no engine" does not leave the decode
    // shown as running.
    void operator()(job::Loaded& m) const {
        if (!for_open(m.photo)) return;
        app.settle_busy({Kind::Decode, m.photo, {}});
        if (!app.engine) return;
        // A preview decode arriving after the full-size one would leave "100 %" enlarging it for good.
        if (!m.full_size && app.source_full_size && app.source_texture && app.source_photo == m.photo) return;
        app.source_full_size = m.full_size;
        app.asset_cache.as_shot_temp = m.picture.as_shot_kelvin;
        // Planes, faces and the in-flight and failed sets describe the photo shown before. When a
        // full-size decode follows the preview of the same photo they are kept.
        if (show_picture(m.photo, m.picture)) {
            app.asset_cache.planes.clear();
            app.asset_cache.faces.reset();
            app.ai_in_flight.clear();
            app.ai_failed.clear();
        }
        app.coach_refresh = true;
        app.ensure_recipe_inputs();
    }

    void operator()(job::Frame& m) const {
        if (!for_open(m.photo) || !app.engine) return;
        show_picture(m.photo, m.picture);
    }

    void operator()(job::AiPlanes& m) const {
        if (!for_open(m.photo)) return;
        if (!app.engine) {
            settle_planes(m.photo);
            return;
        }
        // The requested kind leaves the in-flight set even when the answer holds no plane for it.
        // The loop below removes each delivered target too, as one run can bring several.
        app.ai_in_flight.erase(m.kind);
        for (auto& [target, plane] : m.planes) {
            app.asset_cache.planes.insert_or_assign(static_cast<std::uint8_t>(target),
                                                    app.engine->upload_gray8(plane.width, plane.height, plane.pixels));
            app.ai_in_flight.erase(target);
        }
        app.preview_dirty = true;
        settle_planes(m.photo);
    }

    // The kind moves from in flight to failed; the failed set is emptied once another photo's
    // picture is loaded.
    void operator()(job::AiPlaneFailed& m) const {
        if (!for_open(m.photo)) return;
        app.ai_in_flight.erase(m.kind);
        app.ai_failed.insert(m.kind);
        app.status_text = fmt::format("{} map unavailable: {}", plane_label(m.kind), m.error);
        settle_planes(m.photo);
    }

    void operator()(job::Landmarks& m) const {
        if (!for_open(m.photo)) return;
        app.ai_in_flight.erase(AiTarget::Landmarks);
        std::vector<engine::GpuAssetCache::Face> faces;
        faces.reserve(m.faces.size());
        for (auto& f : m.faces) faces.push_back(std::move(f.points));
        // A run that found no face stores an empty list, which is not the same as the reset state
        // of a newly loaded photo.
        app.asset_cache.faces = std::move(faces);
        app.preview_dirty = true;
        settle_planes(m.photo);
    }

    // A merge belongs to no open photo, so nothing is checked here. The running flag drops first,
    // for failures as well.
    void operator()(job::Merged& m) const {
        app.merge_running = false;
        if (!m.result) {
            app.merge_result = m.result.error();
            return;
        }
        const MergeOutput& out = *m.result;
        const std::vector<std::uint8_t> rgba = out.preview.to_rgba8();
        // The upload replaces the held texture under its name, keeping its id: a free asked for
        // first would be carried out at the frame's end and take the new picture with it.
        if (ImTextureID id = gui.textures().upload("merge-preview", out.preview.width, out.preview.height, rgba)) {
            // If the upload gives no texture, the branch below frees the earlier merge's preview,
            // so an old picture is not shown beside the new result.
            app.merge_preview = id;
        } else if (app.merge_preview) {
            gui.textures().free(*app.merge_preview);
            app.merge_preview.reset();
        }
        const std::filesystem::path saved[] = {out.path};
        auto report = catalog::import::import_files(app.catalog, saved);
        if (!report) {
            app.merge_result = fmt::format("{} · saved {} but could not add it to the library: {}", out.summary,
                                           out.path, report.error().text());
            return;
        }
        app.reload_photos();
        const std::string name = std::filesystem::path(out.path).filename().string();
        app.status_text = fmt::format("Saved {} to the library", name);
        app.merge_result = fmt::format("{} · saved {} ({}-bit TIFF) to the library", out.summary, name, out.bits);
    }

    // Settled with photo 0 and the tool's name, just as run_ai_model set it, and before the photo
    // check, so the tool is free again whichever photo is open.
    void operator()(job::AiResult& m) const {
        app.ai_tools_running.erase(m.tool);
        app.settle_busy({Kind::AiTool, 0, m.tool});
        if (!m.result) {
            app.status_text = "AI run failed: " + m.result.error();
            return;
        }
        if (!for_open(m.result->photo)) return;
        Edit* edit = &switched_on_edit(m.tool);
        edit->params.insert_or_assign("result", m.result->path);
        // A missing, non-numeric or zero amount becomes 100, while 35 stays 35. The erase tool's
        // edit is left without this default.
        if (m.tool != "erase") {
            const json::Value* amount = edit->params.find("amount");
            const json::Number* n = amount == nullptr ? nullptr : amount->as_number();
            if (n == nullptr || n->to_f64() == 0) edit->params.insert_or_assign("amount", 100.0);
        }
        const ToolSpec* spec = tools::find(m.tool);
        app.edit_changed(spec ? spec->label : std::string_view("AI result"));
    }

    void operator()(job::ObjectMask& m) const {
        // Each started click counts one. With two in flight, the first answer takes the count from
        // 2 to 1 and keeps the busy text; the second reaches 0 and settles it.
        if (app.object_masks_running > 0) --app.object_masks_running;
        if (!for_open(m.photo)) return;
        if (app.object_masks_running == 0) app.settle_busy({Kind::ObjectMask, m.photo, {}});
        if (!m.result) {
            app.status_text = "Object mask unavailable: " + m.result.error();
            return;
        }
        // Kept before the node is looked up, so the next click on this photo can reuse the
        // embedding even if this node is gone.
        app.sam_cache.emplace(m.photo, m.result->embedding);
        MaskNode* node = app.recipe.find_mask_node(m.node);
        // The mask part may have been deleted while the worker ran.
        if (node == nullptr) return;
        auto* object = std::get_if<MaskShape::Object>(&node->shape.shape);
        // A node clicked again meanwhile waits for the newer click's own result.
        if (object == nullptr || object->points != m.clicks) return;
        object->asset = m.result->path;
        app.edit_changed("Mask: object");
    }

    // The erase tool's object selection: the object's strokes join the erase marks.
    void operator()(job::ObjectErase& m) const {
        app.settle_busy({Kind::ObjectMask, m.photo, "erase"});
        if (!for_open(m.photo)) return;
        if (!m.result) {
            app.status_text = "Object selection unavailable: " + m.result.error();
            return;
        }
        app.sam_cache.emplace(m.photo, m.result->embedding);
        const std::vector<Stroke> strokes = mask_to_brush_strokes(m.result->mask, 0, m.take_out);
        // Tested before the erase edit is fetched, so a click that finds nothing neither adds nor
        // switches on that edit.
        if (strokes.empty()) {
            app.status_text = "No object was found there. Click inside it, or paint over it.";
            return;
        }
        Edit* edit = &switched_on_edit("erase");
        const json::Value* marks = edit->params.find("strokes");
        // Works on a copy of the existing marks, or an empty list when there are none, so the new
        // strokes are added after the old ones.
        json::Array list = marks && marks->as_array() ? *marks->as_array() : json::Array{};
        for (const Stroke& stroke : strokes) list.push_back(stroke.to_value());
        edit->params.insert_or_assign("strokes", json::Value(std::move(list)));
        views::stroke_paint::clear_erase_results("erase", edit->params);
        app.edit_changed(m.take_out ? "Erase: object taken out" : "Erase: object marked");
    }

    void operator()(job::Fringes& m) const {
        // The run's text goes even when another photo is open now, or "Auto fringe" stays disabled.
        app.settle_busy({Kind::Fringes, m.photo, {}});
        if (!for_open(m.photo)) return;
        // Written as a negated comparison so that a NaN confidence is turned down too; exactly 0.3
        // is accepted.
        if (!(m.estimate.confidence >= kFringeConfidence)) {
            app.status_text = "No clear color fringes were found. Set the fringe sliders by eye.";
            return;
        }
        // Rounded to whole steps, halves away from zero: 2.6 becomes 3 and -1.5 becomes -2. The
        // status text names the same numbers that are stored.
        const auto red = static_cast<std::int64_t>(std::round(m.estimate.red));
        const auto blue = static_cast<std::int64_t>(std::round(m.estimate.blue));
        json::Object values;
        values.insert_or_assign("caRed", static_cast<double>(red));
        values.insert_or_assign("caBlue", static_cast<double>(blue));
        app.set_lens_params(values, "Lens: fringes fixed");
        app.status_text = fmt::format("Fringes measured: red / cyan {}, blue / yellow {}.", red, blue);
    }

    // Applies whichever photo is open. When the import fails, the photo list is not reloaded and
    // the status still names the saved path.
    void operator()(job::Saved& m) const {
        const std::filesystem::path saved[] = {m.path};
        const std::string path = catalog::path_text(m.path);
        if (auto report = catalog::import::import_files(app.catalog, saved); !report) {
            app.status_text =
                fmt::format("Saved {} but could not add it to the library: {}", path, report.error().text());
            return;
        }
        app.reload_photos();
        app.status_text = fmt::format("Saved {} to the library", path);
    }

    void operator()(job::LoadFailed& m) const {
        if (!for_open(m.photo)) return;
        // A failed full-size decode leaves the preview decode as the source.
        app.load_failed_photo = m.photo;
        app.load_failed_error = m.error;
        app.settle_busy({Kind::Decode, m.photo, {}});
        app.status_text = "The photo could not be opened: " + m.error;
    }

    void operator()(job::Thumbnail& m) const {
        app.thumb_cache.arrived(m.photo, m.width, m.height, m.rgba, gui.textures());
    }
    void operator()(job::ThumbnailFailed& m) const { app.thumb_cache.arrival_failed(m.photo); }
    void operator()(job::TaskProgressed& m) const {
        // Each message overwrites the last, so the newest progress in a batch is what stays.
        app.library.task_progress.done = m.done;
        app.library.task_progress.total = m.total;
    }

    void operator()(job::Spots& m) const { app.apply_spot_detection(m.photo, m.lines, std::move(m.result)); }
};

}  // namespace

// Repeats until a pass finds the channel empty, so messages that arrive while a batch is being
// applied are handled in the same call.
void drain_jobs(App& app, gui::Gui& gui) {
    UpdateCheck::poll(app, gui);
    app.poll_lightroom(gui);
    std::vector<JobMsg> batch;
    for (;;) {
        batch.clear();
        while (auto message = app.job_rx.try_recv()) batch.push_back(std::move(*message));
        if (batch.empty()) break;
        // A video frame with a newer frame of its photo later in the batch is never shown: only the
        // newest is uploaded, so a playback that outruns the frames piles no uploads onto one frame.
        std::vector<bool> superseded(batch.size(), false);
        // Walked from the end, so the first frame met for a photo is its newest. For frames A1,
        // B1, A2, the walk keeps A2 and B1, and A1 is marked because A is already in the set.
        std::unordered_set<std::int64_t> newer;
        for (std::size_t i = batch.size(); i-- > 0;)
            if (const auto* frame = std::get_if<job::Frame>(&batch[i]))
                superseded[i] = !newer.insert(frame->photo).second;
        // The remaining messages are applied in the order they arrived, which the overloads count
        // on when a later one replaces an earlier one's values.
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (!superseded[i]) std::visit(Apply{app, gui}, batch[i]);
        gui.repaint().now();
    }
    // The editor's channel is separate: its messages are only queued in the editor state here,
    // each asking for a repaint.
    while (auto prepared = app.editor_channel.second.try_recv()) {
        app.editor_state.prepared.push_back(std::move(*prepared));
        gui.repaint().now();
    }
}

}  // namespace vantorel::ui::actions
