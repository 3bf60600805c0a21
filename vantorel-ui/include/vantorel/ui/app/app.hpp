#pragma once

// The application state of the window: one object owned by the UI thread. Workers it starts get
// copies of what they need and a sending end of the job channel; they are joined when it goes.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/ai/context.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/histogram.hpp"
#include "vantorel/ui/app/album_dialog.hpp"
#include "vantorel/ui/app/batch.hpp"
#include "vantorel/ui/app/catalog_check.hpp"
#include "vantorel/ui/app/crop_state.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/app/history.hpp"
#include "vantorel/ui/app/jobs.hpp"
#include "vantorel/ui/app/launch.hpp"
#include "vantorel/ui/app/library_undo.hpp"
#include "vantorel/ui/app/lightroom_ui.hpp"
#include "vantorel/ui/app/photo_action.hpp"
#include "vantorel/ui/app/sync.hpp"
#include "vantorel/ui/app/presets.hpp"
#include "vantorel/ui/app/thumb_pool.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/export/ext_editors.hpp"
#include "vantorel/ui/export/import_ui.hpp"
#include "vantorel/ui/assist/coach_steps.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/online/model_store.hpp"
#include "vantorel/ui/online/updates.hpp"
#include "vantorel/ui/views/merge/merge_ui.hpp"
#include "vantorel/ui/views/edit/video_player.hpp"
#include "vantorel/ui/views/masks/asset_cache.hpp"
#include "vantorel/ui/views/masks/spots_ui.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/ui/views/export/print_ui.hpp"
#include "vantorel/ui/views/review/cull.hpp"
#include "vantorel/ui/views/review/people_ui.hpp"
#include "vantorel/ui/views/review/semantic.hpp"
#include "vantorel/ui/views/review/dup_ui.hpp"
#include "vantorel/codecs/decode/dhash.hpp"

namespace vantorel::ui {

namespace window {
struct CreationContext;
}

// Progress of a library task (duplicate scan, backup restore); its worker reports on the job
// channel (job::TaskProgressed), applied by actions::drain_jobs.
enum class TaskState : std::uint8_t { Running, Done, Idle };
struct TaskProgress {
    std::optional<std::string> result;  // none while running or before a run
    TaskState state = TaskState::Idle;
    std::map<std::int64_t, std::string> items;
    std::map<std::int64_t, std::string> failures;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    static TaskProgress new_() { return {}; }
};

// The library view's own state.
struct LibraryState {
    // The listed stacks' sizes, by stack id.
    std::unordered_map<std::int64_t, std::int64_t> stack_sizes;
    float grid_cell_size = 215;
    TaskProgress task_progress = TaskProgress::new_();
};

// The description search's state: whether the search text is a description, the scheduled and
// running searches and the latest result with the text it was computed for (ids best match first).
using SearchState = views::semantic::SearchState;

// The People view's state: the people shown, which App::reload_photos also reads for the library.
struct PeopleState {
    std::vector<catalog::PersonEntry> people;
    // The running face job's messages; none when no job runs.
    std::optional<Receiver<views::people_ui::PeopleMsg>> job;
    std::uint64_t progress_done = 0;
    std::uint64_t progress_total = 0;
    // Each card's name field as being edited, by person id.
    std::map<std::int64_t, std::string> names;
    // The ticked cards.
    std::set<std::int64_t> selected;
    // Cover faces looked up so far; none: the person has no cover.
    std::map<std::int64_t, std::optional<catalog::CoverFace>> covers;
    bool hide_seen_once = false;
    // The people whose cards the last frame drew (screenshot readiness).
    std::vector<std::int64_t> shown;
};

// A parameter of a tool: the strokes the brush paints into, the point a pick places.
struct ToolParamRef {
    std::string tool;
    std::string param;
    bool operator==(const ToolParamRef&) const = default;
};
using BrushTarget = ToolParamRef;

// The brush's settings, kept for the whole run: "Erase" mode, and the size (a fraction of the
// displayed photo's longer side), softness and flow copied into each new stroke.
struct BrushSettings {
    bool erase = false;
    float size = 0.10f;
    float softness = 0.55f;
    float flow = 0.85f;
};

// The preview's colour under the pointer on the canvas, each channel in 0..1.
struct PixelProbe {
    bool valid = false;
    float r = 0, g = 0, b = 0;
};

// The edit view's own state; `split` is the split before/after view's divide.
struct EditState {
    std::optional<std::string> selected_layer;
    bool coach_panel = false;
    ImVec2 pan{0, 0};
    float split = 0.5f;
    // The left panel's tab (0 Layers, 1 History, 2 Presets), the fitted preview's size in percent
    // and the colour the canvas measured.
    std::uint8_t left_tab = 0;
    float fit_percent = 0;
    PixelProbe pixel_probe;
    // The canvas tools' modes: the brush's parameter target (none: the selected mask), the object
    // clicks of the erase tool and of a mask part, the colour picks, the on-photo colour drag
    // ('H', 'S' or 'L'), the tool being placed ("sky", "overlay"), the requested point pick and
    // the placing of a picture layer.
    std::optional<BrushTarget> brush_target;
    bool erasing_object = false;
    bool clicking_object = false;
    bool picking_mask_color = false;
    bool picking_white_balance = false;
    std::optional<char> hue_drag;
    std::optional<std::string> placing_tool;
    std::optional<ToolParamRef> pending_point;
    bool placing = false;
    // The brush: its settings, and the drag under way with whether it has begun its stroke yet (a
    // drag that starts outside the photo begins one at its first point inside).
    BrushSettings brush;
    bool brush_dragging = false;
    bool brush_stroke_begun = false;
};

// The small copies of the preview: the last render and the unedited photo, at most 256 px.
struct PreviewCopies {
    std::optional<std::int64_t> unedited_photo;
    std::vector<std::uint8_t> preview_pixels;
    std::uint32_t preview_width = 0, preview_height = 0;
    std::vector<std::uint8_t> unedited_pixels;
    std::uint32_t unedited_width = 0, unedited_height = 0;
    std::uint8_t unedited_source_flag = 0;

    // Renders the unedited photo once per source photo into the unedited copy; a failed render or
    // read-back leaves the copy as it was, for the next preview render to try again.
    void render_unedited(engine::Engine& engine, const engine::RenderTarget& source, std::uint8_t source_flag,
                         const engine::GpuAssetCache& assets, bool has_source, std::int64_t photo);
};

// A preview render on the GPU with its toolkit registration, and the photo it shows.
struct ShownTexture {
    engine::RenderTarget texture;
    ImTextureID id = nullptr;
    std::int64_t photo = 0;
    std::uint32_t width = 0, height = 0;
};

// How the preview compares the edit with the unedited photo.
enum class CompareMode : std::uint8_t { Edit = 0, Split = 1, Side = 2 };

// The mask the preview overlays, with its look (set by the mask editor for the selected target).
enum class OverlayStyle : std::uint8_t { Tint, WhiteOutside, BlackOutside, Grey };
struct MaskOverlay {
    Mask mask;
    OverlayStyle style = OverlayStyle::Tint;
    std::optional<std::array<float, 3>> color;  // of the tint
};

// How the user asked the overlay to show the mask, in the overlay styles' order.
enum class MaskView : std::uint8_t { Color, OnWhite, OnBlack, MaskOnly };

// What a worker sends when its body ends with an exception: the job's failure with the text.
using WorkerFailure = std::function<void(const std::string& text)>;

// The work whose text the top bar shows while it runs ("Opening a.jpg…", "Finding Sky…"): only
// that work's own result clears the text.
struct BusyWork {
    enum class Kind : std::uint8_t {
        Decode, AiPlanes, AiTool, ObjectMask, Fringes, Import, Lightroom, EditsJob, Spots
    };
    Kind kind = Kind::Decode;
    std::int64_t photo = 0;  // 0 for an AI tool, whose failure names no photo
    std::string tool;        // the AI tool's id
    bool operator==(const BusyWork&) const = default;
};

// The worker threads of an App: each joined when the set is dropped; finished ones are joined
// when the next one starts.
class Workers {
public:
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() { join_all(); }

    // Runs the work on a thread of its own. An exception escaping it is logged and handed to
    // `failed` (when given) with its text; the thread then ends cleanly.
    void spawn(std::function<void()> work, WorkerFailure failed = {});
    void join_all();
    std::size_t running() const;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Worker> workers_;
};

// The pending offer of model packs: catalogue ids in catalogue order, and the subject of its
// sentence (a feature's name, or the packs' phrase).
struct ModelPrompt {
    std::vector<std::string> packs;
    std::string feature;
};

// What the model prompt shows in a frame.
struct ModelPromptFace {
    std::string message;
    std::optional<std::string> failure;
    // Where this build cannot download a pack: the files to put into the folder.
    std::optional<std::string> files_to_place;
    std::string folder;
    bool busy = false;
    float fraction = 0;
};
enum class ModelPromptAction : std::uint8_t { None, Download, ShowFolder, Settings, Dismiss };

// Files handed over from outside at start or by the platform, by photo id (under its own lock).
std::unordered_set<std::int64_t> handed_over_photos();
void add_handed_over_photos(const std::vector<std::int64_t>& ids);
// Empties the set: after a restore (its ids may name other photos then) and in tests whose
// catalogs repeat ids.
void clear_handed_over_photos();

class App {
public:
    // Opens the catalog and applies the start options; the catalog's error when it cannot be opened.
    // `wake` runs after every message a worker sends (the window wakes its event wait with it).
    static std::expected<std::unique_ptr<App>, catalog::CatalogError> new_(gui::Gui& gui,
                                                                           std::optional<engine::Engine> engine,
                                                                           LaunchOptions options,
                                                                           std::function<void()> wake = {});
    // The window runner's creation hook: an engine on the window's device when it has one, the
    // job channel waking the window, then App::new_.
    static std::expected<std::unique_ptr<App>, catalog::CatalogError> create(window::CreationContext& context,
                                                                             LaunchOptions options);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // ---- Library ----
    // Brings everything the library shows up to date with the catalog: the photo list of the
    // query (the description search's order while it is on), the stack sizes, the counts, the
    // trees, the albums, the people and the facet lists. A failed read leaves its field empty or
    // zero and is logged; nothing else (selection, open photo, anchor, view) changes.
    void reload_photos();
    // The photo list's row of an id; null when it is not listed.
    const catalog::PhotoRecord* photo_row(std::int64_t id) const;
    // The selected photos in grid order; the open photo alone when none of them is listed.
    std::vector<std::int64_t> selected_ids() const;
    // ---- Library query, selection and photo actions ----
    // Re-reads the date tree with the undated count and the folder tree; empty on a failed read.
    void rebuild_trees();
    // The members of the listed photos' stacks that the list does not hold (by the stack sizes).
    std::int64_t hidden_in_stacks(std::span<const catalog::PhotoRecord> listed) const;
    // The photos the per-selection setters change: in Compare the open photo alone, else
    // selected_ids().
    std::vector<std::int64_t> acted_on_ids() const;
    // The photos a command recorded for `photo` changes: the selection when it holds the photo,
    // else the photo alone.
    std::vector<std::int64_t> action_targets(std::int64_t photo) const;
    // A primary click on a grid or filmstrip cell: only Shift and the command key are read.
    void click_photo(std::int64_t photo, const gui::Modifiers& modifiers);
    // Runs a command recorded by a menu.
    void run_photo_action(PhotoAction action);
    // The setters write each acted-on photo (an error is dropped, the others go on), then reload.
    void set_rating_selected(std::uint8_t stars);
    void set_flag_selected(catalog::PickFlag flag);
    // The open photo decides: its own label given again clears the label of every acted-on photo.
    void set_color_label(std::string_view label);
    // Every acted-on photo gets the inverse of the open photo's mark.
    void toggle_favorite();
    // Applies the copied edits to the photos under "Paste edits"; nothing while the clipboard is empty.
    void paste_edits(const std::vector<std::int64_t>& ids);
    // ---- Copy and sync of edits ----
    // The photo's edits into the clipboard with their default groups: the open recipe for the open
    // photo, else the stored one. A stored recipe that cannot be read fails ("Copy edits failed: ")
    // and leaves the clipboard as it was.
    void copy_edits(std::int64_t photo);
    // The open photo's recipe becomes the Sync edits window's source (replacing any); nothing
    // without an open photo.
    void start_sync_edits();
    // Merges the source's chosen groups into every target: the open photo at once through
    // edit_changed, the others in edits_job over the next frames, each read, merged and saved under
    // `label` in one transaction. A target that cannot be read or saved is listed with its error and
    // left as stored; one the merge leaves as it was is neither saved nor counted. After the last
    // target one reload and the status line. A job still running is finished first.
    using AppliedEdits = sync::AppliedEdits;
    void apply_edits_to(const Recipe& source, std::span<const std::string> keys,
                        std::span<const std::int64_t> targets, std::string_view label);
    sync::SyncSource sync_source;
    // ---- Pastes and syncs over frames ----
    // Each frame: the running job's targets in order until the slice has passed (at least one), its
    // progress as the busy text; after the last target the reload and the status line.
    static constexpr std::chrono::milliseconds kEditsJobSlice{12};
    void step_edits_job(std::chrono::steady_clock::duration slice = kEditsJobSlice);
    // Applies what remains of the running job at once and ends it: its outcome, none without a job.
    // Runs before a photo opens, before another copy, paste or sync, and when the App goes.
    std::optional<AppliedEdits> finish_edits_job();
    std::optional<sync::EditsJob> edits_job;
    // Makes sure the photo's thumbnail is cached or on its way (see ThumbCache::request).
    void request_thumbnail(std::int64_t id, std::string path) { thumb_cache.request(id, std::move(path), job_tx); }

    // ---- Opening ----
    // Shows the view; the Edit view opens the first photo when none is open, else loads the open
    // one (its picture kept when it is the source already).
    void show_view(ViewMode mode);
    void select_only_and_open(std::int64_t id);
    void open_photo(std::int64_t id);
    void load_current_photo();
    void ensure_recipe_inputs();
    void start_ai_plane(AiTarget target);
    void open_paths(const std::vector<std::filesystem::path>& paths);
    void start_full_res_render();

    // ---- Edit view tools ----
    // The crop tool on: a fresh crop state holding the open geometry for a cancel, the brush off,
    // dirty.
    void start_crop();
    // The crop tool off with its state reset, keeping the geometry or (keep false) putting the saved
    // one back as the step "Crop: cancelled" when it differs; dirty. Nothing while it is off.
    void end_crop(bool keep);
    // ---- Crop tool ----
    // Width and height exchanged ("Crop: swap sides"); nothing without the open photo's picture.
    void swap_crop_sides();
    // The open photo's picture while it is the one loaded (the source and the shown picture both the
    // open photo's); none otherwise, and then the crop tool changes nothing.
    std::optional<CropPicture> crop_picture() const;
    // The crop tool's one rule: a geometry that differs from the open one replaces it and is recorded
    // under the label; true when it did.
    bool change_geometry(Geometry geometry, std::string_view label);
    // ---- Crop analyses ----
    // The open photo without its edits, uncropped, at most 512 px on its long side: level and
    // undistorted when `straight`, else with the geometry's straightening. Flips and turns as
    // now; transparent outside the photo. None without the open photo's picture or an engine, or
    // when the render cannot be read.
    std::optional<AnalysisPicture> render_analysis_picture(bool straight);
    // "Auto": the straightening angle set to the tilt found in the level picture ("Straighten"),
    // or the crop state's message saying why not.
    void auto_level();

    // ---- Preview ----
    // Renders the open photo with its recipe once the preview is dirty and its picture is the
    // source: the display texture, the before texture of the side-by-side view, the histogram
    // with its small copy and the unedited copy; registered with the toolkit under fixed names.
    void render_preview(gui::TextureRegistry& textures);

    // ---- Edit history ----
    void edit_changed(std::string_view label);
    void commit_history(std::string_view label);
    void apply_history_state(std::optional<Recipe> state);
    void undo();
    void redo();
    // The pending label of a drag, recorded once every pointer button is up.
    void pending_label_step(bool pointer_down);
    // Records a pending label at once (before undo, redo or opening another photo).
    void commit_pending_label();
    // Edits list and snapshots: saves the open recipe as the next "Version n" snapshot.
    void save_snapshot();
    void add_mask_node(std::string_view name, MaskShape shape);
    // ---- Object clicks and AI tool runs (app/ai_jobs.cpp) ----
    // A click at (x, y), fractions of the shown photo, on the selected object part: the point goes
    // to source fractions and joins the part's clicks, then a worker makes the part's mask picture
    // ("Finding the object…"). A selected part that is not an object part ends the clicking.
    void start_object_mask(float x, float y, bool include);
    // The object under (x, y), fractions of the shown photo, found on a worker for the erase tool
    // ("Finding the object…"); its strokes join the erase marks (taken out with `exclude`).
    void start_erase_object(float x, float y, bool exclude);
    // The tool's model run on the loaded picture on a worker, the photo's file decoded at full size
    // for "erase", "aidenoise" and "aisharpen"; "Open a photo first." without a picture.
    void run_ai_model(std::string_view tool, json::Object params);

    // ---- Masks: the target being edited, its selected part and the copied mask ----
    std::optional<MaskTarget> mask_target;
    std::optional<std::string> mask_part;
    std::optional<Mask> mask_clipboard;
    // The target when its owner exists, else a new Light edit at defaults made the target (the
    // Light panel opened, the toast saying so); records no step.
    MaskTarget ensure_mask_target();
    // The target's mask, an empty one put in first when it has none; the caller records the step.
    Mask& target_mask_mut();
    // Writes the mask (one without parts: none) into the target's slot as one step `label`; a
    // removed mask of the current target clears target and part; an owner gone drops it.
    void set_mask(const MaskTarget& target, std::optional<Mask> mask, std::string_view label);
    // The clipboard with fresh ids replaces the target's mask, its last part selected.
    void paste_mask();
    // The part made from the template joins the target's mask, selected, overlay on, Layers tab.
    void add_mask_part(const MaskPartTemplate& part, MaskOp op);
    // The preview overlays the target's mask (none without one); a change marks it dirty.
    void sync_mask_overlay();
    // The overlay's look chosen in the mask settings (never saved): the view and the tint's sRGB
    // colour (none: the engine's own).
    MaskView mask_view = MaskView::Color;
    std::optional<std::array<float, 3>> mask_overlay_color;
    // Writes the values into the recipe's first "lens" edit (added with its defaults when missing)
    // and switches it on.
    void set_lens_params(const json::Object& values, std::string_view label);
    // ---- Automatic tone and fringe measuring (views/edit/auto_tone.cpp, views/edit/lens_ui.cpp) ----
    // "Auto": the balance, tone and colour of the open photo's unedited copy written into the first
    // unmasked "balance", "light" and "color" edits as one step "Auto adjust"; nothing unless the
    // copy is the open photo's.
    void auto_adjust();
    // What the fringe measuring thread runs on the shown picture (a test stands in for it).
    std::function<ai::CaEstimate(const codecs::Picture&)> fringe_estimate = ai::autoca::estimate_fringe;

    // ---- Settings and updates ----
    // The settings file of the start options, else "app-settings.json" beside the catalog.
    std::filesystem::path settings_path() const;
    // Opens the site's download page; a failure goes to the status text.
    void open_download_page();

    // The white-balance eyedropper at (x, y), fractions of the shown picture: the clicked spot
    // becomes neutral. Nothing while the open photo's own picture is not shown.
    void white_balance_from_sample(double x, double y);
    // The colour mixer's on-photo drag: the linear Rec. 2020 colour of the preview at (u, v),
    // fractions of the shown photo (clamped into it), from the small copy while clipping, the mask
    // overlay or Split is on, else one pixel of the display texture. None while neither shows the
    // open photo or the pixel cannot be read.
    std::optional<std::array<float, 3>> sample_preview_color(double u, double v);

    // ---- Camera profile (app/camera_profile.cpp) ----
    // Asks for a ".dcp" file and makes it the open recipe's camera profile, its built-in profile
    // kept underneath: one step "Profile (.dcp): " and the name. A file that cannot be used leaves
    // the recipe alone; the status text says what happened.
    void import_camera_profile();

    // ---- Print ----
    // Fills the print list from the selection (else the open photo) and opens the Print window.
    void open_print();

    // ---- Merge ----
    // The selected photos that are not videos, by capture time (none: 0), then by name bytes.
    std::vector<catalog::PhotoRecord> merge_candidates() const;
    // The candidates not left out, up to the mode's most, in merge order.
    std::vector<catalog::PhotoRecord> merge_photos() const;
    // Starts a merge of the merge photos in the background, or says why not in merge_result; nothing
    // while one runs.
    void start_merge();
    // The merge view's choices, kept while the program runs and never saved; a running merge has
    // its own copy. merge_running, merge_preview and merge_result are with the background work.
    merge_ui::MergeMode merge_mode = merge_ui::MergeMode::Panorama;
    std::set<std::int64_t> merge_left_out;
    bool hdr_align = true;
    float hdr_deghost = 0.42f;  // EV, 0..1.5
    merge::Projection pano_projection = merge::Projection::Auto;
    bool pano_auto_crop = true;
    bool pano_fill_edges = false;
    float pano_boundary_warp = 0;  // percent
    bool focus_align = true;
    float focus_blend_radius = 16;  // pixels of a 6000-px-wide frame, 4..48
    float focus_halo_suppression = 50;
    float focus_contrast_weight = 70;

    // A sending end of the job channel.
    JobSender job_sender() const { return job_tx; }

    // ---- Compare view (app/compare.cpp) ----
    // Writes the flag (errors ignored), moves on after a reject, or after a pick with go_on, and reloads.
    void compare_set_flag(std::int64_t id, std::uint8_t flag);
    // "Keep this one": picks the open photo, rejects the other compared ones, shows the next batch.
    void compare_keep_marked();
    // Puts the next uncompared library photo (direction +1 or -1) in the photo's place and opens it.
    void compare_replace(std::int64_t id, int direction);
    views::cull::CompareState compare_state;

    // ---- People view (app/people.cpp) ----
    // Reloads the people (none while grouping is off), forgets the covers, names every card anew
    // and unticks the people who are gone.
    void refresh_people();
    // Starts the face job when none runs, grouping is on and both face models are files; a
    // missing one opens the model prompt instead.
    void start_people_grouping();
    // The person's cover face, looked up once until the next refresh.
    const std::optional<catalog::CoverFace>& person_cover(std::int64_t person);
    // Stores the setting ("The setting was not saved: ..." when that fails), then refreshes.
    void set_people_enabled(bool on);
    // Stores the name (an error is dropped: the refresh shows what is stored), then refreshes.
    void rename_person(std::int64_t person, std::string_view name);
    // Joins the ticked people, handed over in list order; the selection empties either way.
    void join_selected_people();
    // Shows the person's photos in the Library view.
    void open_person(std::int64_t person);

    // ---- Duplicates view (views/review/dup_ui.cpp) ----
    // The view's state, fresh when the App is made and after a restore, and the hash its scans
    // make (tests hand in their own).
    views::dup_ui::DuplicatesState duplicates_state = views::dup_ui::DuplicatesState::new_();
    views::dup_ui::HashFile duplicate_hash = codecs::dhash_file;

    // ---- Description search (views/review/semantic.cpp) ----
    // Once per frame, from the top bar before it draws: starts the scheduled search once its time
    // has come, asks for repaints while one is scheduled or running, and applies the answers.
    void start_semantic_search(gui::Gui& gui);
    // The body each search's worker runs (tests hand in their own).
    views::semantic::SearchWorker search_worker = views::semantic::search_worker;

    // ---- Save-back (export/save_back.cpp) ----
    // Starts writing the open photo's edits back into its handed-over file on a worker; what it
    // has to say goes to the status text.
    void spawn_save_back();
    // The open photo's file was rewritten: its decoded picture goes and it opens again from the
    // catalog (recipe, history, snapshots) and the new file.
    void reopen_rewritten_photo();

    // ---- Background work ----
    // Starts a worker thread owned by the App (joined when it goes): the body owns copies of its
    // inputs and sends one message; an exception escaping it is logged and handed to `failed`,
    // which sends the job's failure on its channel.
    void spawn_worker(std::function<void()> work, WorkerFailure failed = {}) {
        workers_.spawn(std::move(work), std::move(failed));
    }
    // Wakes the window's event wait (empty without a window); callable from any thread.
    const std::function<void()>& wake() const { return wake_; }
    // A channel whose every send wakes the window.
    template <class T>
    std::pair<Sender<T>, Receiver<T>> make_channel() const {
        return channel<T>(wake_);
    }

    // ---- Frame cycle ----
    // The window's per-frame logic: the context cell and the three mailboxes.
    void frame_logic(gui::Gui& gui);
    // The window's per-frame UI hook: App::ui_frame.
    void ui_pass(gui::Gui& gui, const frame::Frame& frame);
    // One frame: background results, the library shortcuts, the history commit once no pointer
    // button is held, the before view while backslash is held, the general shortcuts, the preview
    // render, the layout and the window's screenshot.
    void ui_frame(gui::Gui& gui, const frame::Frame& frame);
    // Runs the library shortcuts read this frame.
    void run_library_shortcuts(const frame::LibraryShortcuts& shortcuts);
    // Runs the general shortcut read this frame.
    void run_general_shortcut(const frame::GeneralShortcut& shortcut);
    // While a screenshot path is set: counts the frame, asks the window for its picture once the
    // view is ready from frame 8 on (or at frame 120), and a repaint in every frame.
    void screenshot_step(gui::Gui& gui);

    // ---- The views' own state ----
    // Each view's state lives in a part of its own, so that a view takes the narrowest part it
    // needs. Moved there: stack_sizes, grid_cell_size and task_progress into `library`;
    // selected_layer, coach_panel, pan and split into `edit`. Fields shared by several
    // views (the photo list, the selection, the open photo and its recipe) stay below.
    LibraryState library;
    EditState edit;

    // ---- Catalog and library ----
    catalog::Catalog catalog;
    catalog::GridQuery query;
    std::vector<catalog::PhotoRecord> photos;
    catalog::SidebarCounts sidebar_counts;
    std::set<std::int64_t> selection;
    std::optional<std::int64_t> grid_anchor;

    // ---- Library lists, copied edits and the searches' results ----
    // What App::reload_photos reads besides the photo list; they describe the whole catalog
    // outside the trash, whatever the query.
    std::vector<catalog::FolderCount> folder_counts;
    std::vector<catalog::DateNode> date_tree;
    std::int64_t undated_count = 0;
    std::vector<catalog::FolderNode> folder_tree;
    std::vector<catalog::AlbumEntry> albums;
    // The keys of the sidebar's open tree nodes, kept for the program's life (a vanished node's too).
    std::set<std::string> tree_open;
    std::vector<std::string> cameras;
    std::vector<std::string> lenses;
    std::vector<std::string> days;  // the 60 newest capture days, newest first
    std::vector<std::string> keywords;
    EditClipboard clipboard;
    SearchState search_state;
    PeopleState people_state;

    // ---- Open photo and editing ----
    std::optional<std::int64_t> open_photo_id;
    Recipe recipe;
    // False while the open photo's stored recipe could not be read: nothing is saved over it.
    bool recipe_loaded = true;
    // The open recipe is stored as shown: false after a failed save and while the stored recipe
    // could not be read; a later save sets it again.
    bool recipe_saved = true;
    UndoList undo_list;
    std::optional<std::string> pending_history_label;
    std::optional<std::string> deferred_history_label;
    bool layer_edits_swapped = false;
    bool pointer_down = false;
    // The open photo's newest history steps, newest first: read when it opens, then kept by the saves.
    std::vector<catalog::HistoryEntry> history_rows;
    static constexpr std::size_t kHistoryRows = 100;
    std::vector<catalog::SnapshotEntry> snapshots;
    std::set<std::string> open_tool_sections{"light", "balance"};
    std::uint8_t tool_group = 0;
    // The Tools tab's search text, written by its search box only.
    std::string tool_search;
    bool coach_refresh = false;

    // ---- GPU, preview and view ----
    std::optional<engine::Engine> engine;
    codecs::assets::RenderAssets render_assets;
    engine::GpuAssetCache asset_cache;
    std::optional<engine::RenderTarget> source_texture;
    std::optional<std::int64_t> source_photo;
    std::uint8_t source_flag = 0;  // 1 for scene-referred (raw and float) sources
    std::optional<std::pair<std::int64_t, std::shared_ptr<const codecs::Picture>>> shown_picture;
    PreviewCopies preview_copies;
    bool preview_dirty = false;
    bool fit = true;
    float zoom = 1.0f;
    std::optional<std::int64_t> full_res_photo;
    ViewMode view = ViewMode::Library;
    bool dark = true;
    bool mask_overlay = false;
    bool crop_active = false;
    bool brush_active = false;
    // The crop tool's state; its saved geometry is put back when the tool is cancelled.
    CropState crop_state;
    bool clipping = false;

    // ---- Background work ----
    ThumbCache thumb_cache;
    std::set<AiTarget> ai_in_flight;
    std::set<AiTarget> ai_failed;
    std::set<std::string> ai_tools_running;
    // Object-mask jobs started and not yet answered: their busy text stays until the last answers.
    std::size_t object_masks_running = 0;
    std::optional<std::pair<std::int64_t, std::shared_ptr<const ai::SamEmbedding>>> sam_cache;
    bool merge_running = false;
    std::optional<ImTextureID> merge_preview;
    std::string merge_result;
    ExportOptions export_options;
    std::string status_text;
    std::string busy_text;
    // The work that set busy_text; none when it was set without one (then any settling clears it).
    std::optional<BusyWork> busy_work;
    void set_busy(std::string text, BusyWork work);
    // The work's result arrived: its text goes, another work's text stays.
    void settle_busy(const BusyWork& work);
    ai::AiContext ai_context;
    std::optional<std::filesystem::path> screenshot;
    std::uint32_t screenshot_frames = 0;
    bool screenshot_taken = false;
    // The program's exit status once the window closes (101 when the screenshot was not written).
    int exit_status = 0;

    // ---- Preview render ----
    std::optional<ShownTexture> display_texture;
    std::optional<ShownTexture> before_texture;
    engine::Histogram histogram;
    float render_ms = 0;
    CompareMode compare_mode = CompareMode::Edit;
    bool before_toggle = false;
    bool backslash_held = false;
    // The presets panel's hover preview: its recipe is rendered in place of the open recipe while set.
    std::optional<PresetPreview> preset_preview;
    std::optional<MaskOverlay> overlay;
    // The open photo whose decode failed: nothing will arrive for it.
    std::optional<std::int64_t> load_failed_photo;
    // The canvas: the failed decode's error text, whether the source holds the open photo at full
    // size (a later preview decode does not replace it) and the displayed colour under the pointer.
    std::string load_failed_error;
    bool source_full_size = false;
    std::optional<std::array<float, 3>> hover_color;

    // ---- Settings and updates ----
    // The site the pages, the download page and the update check use.
    std::string site;
    // The settings file the start options named; none: beside the catalog.
    std::optional<std::filesystem::path> settings_file;
    UpdateCheck update_check;

    // ---- Windows ----
    bool export_window_open = false;
    bool settings_window_open = false;
    bool tasks_window_open = false;
    // Set: the Rename photos window is open with this template.
    std::optional<std::string> rename_template;
    std::vector<PrintListEntry> print_items;
    std::uint32_t print_page = 0;  // clamped to the page count by the Print window
    bool print_window_open = false;
    // The Print window's layout, kept while the program runs; the private folder (mode 0700) of
    // the PDF "Print…" opens in the viewer, made at the first print and removed with the App.
    print_ui::PrintLayout print_layout;
    files::PrivateFolder print_folder;

    // ---- Library undo, the Trash and batch rename (app/library_undo.cpp) ----
    // The reversible library commands, last pushed last; emptied when photos they name may be gone.
    std::vector<LibraryUndo> library_undo;
    // Set: the "Delete files?" window is open.
    bool delete_dialog_open = false;
    // The Rename photos window's previews of the last frame.
    RenamePreviews rename_previews;
    // Pushes the record, shows the status text and reloads the library.
    void push_library_undo(LibraryUndo record, std::string status);
    // Reverses the last record (gone whether or not that works); false when there was none.
    bool undo_library_action();
    // Stacks (true) or unstacks the selected photos.
    void stack_selected(bool stack);
    // Moves the selected photos into the catalog Trash (true) or puts them back.
    void trash_selected(bool trash);
    // Takes every photo out of the catalog Trash.
    void put_all_back();
    // A virtual copy of the open photo; nothing without one.
    void create_virtual_copy();
    // Adds the selected photos to a plain album.
    void add_selection_to_album(std::int64_t album);
    // Deletes the rows of every photo in the catalog Trash; their files stay on disk.
    void remove_trashed_from_catalog();
    // Moves the files of every photo in the catalog Trash to the system Trash and deletes their
    // rows; the "Delete files?" window closes.
    void move_trashed_files_to_trash();
    // Renames the photos' files to the new base names; undoable as far as it got.
    void rename_photos(std::vector<catalog::rename::RenameItem> items);

    // ---- Albums and the album dialog (app/album_dialog.cpp) ----
    // Present: the album dialog is shown with this state.
    std::optional<AlbumDialog> album_dialog;
    // Opens the dialog for a new album, replacing any open one.
    void open_new_album_dialog(bool smart, bool add_selection);
    // Opens the dialog for an album App::albums lists, replacing any open one; else nothing.
    void edit_album(std::int64_t album);
    // Creates or changes the album the dialog describes; on success the album is the grid source
    // and true is returned, else the dialog's error says why.
    bool submit_album_dialog(AlbumDialog& dialog);
    // Deletes the album (its photos stay in the library) and shows all photos.
    void delete_album(std::int64_t album);
    // Takes the selected photos out of the album in one transaction, then reloads.
    void remove_selection_from_album(std::int64_t album);

    // ---- Photo coach ----
    std::vector<CoachStep> coach_steps;
    CoachStatusMap coach_status;
    std::optional<std::int64_t> coach_photo;  // the photo the list was last built for

    // ---- External editors ----
    // The editors offered and the files prepared for them; the hand-off workers send on the
    // channel's first end (a send wakes the window) and the frame's drain appends what arrived.
    ext_editors::EditorState editor_state;
    std::pair<Sender<ext_editors::PreparedFile>, Receiver<ext_editors::PreparedFile>> editor_channel;
    // Renders the listed photo for the editor at that position of the list on a worker; the pump
    // carries on when the file is made. Reports on the status line.
    void open_in_external_editor(std::int64_t photo, std::size_t editor);

    // ---- Catalog health and backups ----
    // The newest check's outcome; its receiving end while it runs; whether any check was started;
    // the last message about a backup or restore (empty: none); the backup chosen with "Restore…"
    // (its confirmation window shows while set); the body checks run (tests replace it).
    CatalogHealth catalog_health;
    std::optional<CatalogCheckReceiver> check_results;
    bool check_started = false;
    std::string backup_note;
    std::optional<std::filesystem::path> pending_restore;
    CatalogCheckBody catalog_check_body = default_catalog_check_body();
    // Starts a check of the catalog file on a worker (only the newest check's report counts).
    void start_catalog_check(bool with_scheduled_backup);
    // Starts the first check (with the scheduled backup) and takes a finished check's report; a
    // worker that ended without one counts as a failed check. True when a report was taken.
    bool poll_catalog_check();
    // The schedule and the backups as they are on disk now.
    CatalogBackups catalog_backups();
    // A backup with the reason "manual", on this thread; the outcome goes to backup_note.
    void back_up_catalog();
    // Stores the backup schedule; a failure goes to the status text.
    void set_backup_schedule(std::string_view every);
    // Restores the backup over the catalog, on this thread. On success nothing stays selected or
    // open, what was kept or is being made under the old photo ids goes, the list reloads and a
    // check starts.
    void restore_catalog_backup(const std::filesystem::path& backup, gui::Gui& gui);

    // ---- Export queue ----
    // The export and print tasks in start order, kept until "Clear finished" removes the finished.
    std::vector<export_queue::ExportTask> tasks;
    // The video codec of exported videos: 0 H.264, 1 HEVC.
    std::uint8_t video_codec = 0;
    // Starts a job over the ids with the export window's options and its title ("Export 3 photos
    // as JPG" for a count of 3), not notifying; a fixed path is placed over what the save dialog
    // asked to replace, every other name is made free.
    void start_export(std::span<const std::int64_t> ids, std::size_t count, const std::filesystem::path& out_dir,
                      std::optional<std::filesystem::path> fixed_path);
    // Exports the selected photos into a folder asked for in the folder dialog.
    void export_selection();
    // Exports the photos into a folder asked for in the folder dialog (the export photo action).
    void export_to_folder(const std::vector<std::int64_t>& ids);
    // Exports the open photo: a video into a folder from the folder dialog, a still picture to the
    // file the save dialog chose (its name proposed from the template).
    void export_video();
    static constexpr std::string_view kExportVideoTitle = "Export video (MP4) to folder";
    static constexpr std::string_view kExportingFullSize = "Exporting at full resolution\u2026 see Tasks";
    // Builds the task and the job and starts its worker; returns at once. Nothing starts without a
    // GPU engine, with no listed photo, or with a fixed path for more than one photo (logged).
    void spawn_export_job(std::span<const std::int64_t> ids, std::size_t count, const std::filesystem::path& out_dir,
                          std::optional<std::filesystem::path> fixed_path, ExportOptions options, std::string title,
                          bool notify, export_queue::Collision collision);

    // ---- Imports and the Lightroom conversion ----
    // Starts one import of the sources on a worker ("Importing…" while any runs); its outcome is
    // delivered into the import state, which the import window reports.
    void start_import(std::vector<std::filesystem::path> sources, import_ui::ImportMode mode,
                      std::optional<std::filesystem::path> destination);
    // Asks for a .lrcat file and converts it on a worker with its own catalog connection; one at a time.
    void import_lightroom_catalog();
    // The frame's step of the conversion: its answer applied, a repaint every 200 ms while it runs.
    void poll_lightroom(gui::Gui& gui);
    // Present: the Lightroom result window shows it.
    std::optional<std::string> lightroom_result;
    lightroom_ui::Conversion lightroom;

    // ---- AI model downloads ----
    // The download store (its worker is stopped and joined when the App goes) and the offer shown.
    model_store::ModelStore model_store;
    std::optional<ModelPrompt> model_prompt;
    // Opens the prompt for the packs holding `files` that are not installed (none with a shipped
    // models folder); true when it did, and the feature then does not start.
    bool missing_model_packs(std::span<const std::string_view> files, std::string_view feature);
    // The frame's prompt: a missing-model status toast becomes one, a prompt whose packs are all
    // installed closes with the ready sentence and the AI planes retried; none when no prompt shows.
    std::optional<ModelPromptFace> model_prompt_face();
    void run_model_prompt_action(ModelPromptAction action);

    // ---- AI enlarge (views/masks/ai_enlarge.cpp) ----
    // Enlarges the open photo, with its edits, by the factor into a 16-bit TIFF beside its file
    // that joins the library; the status text says why not, the download prompt offers a missing
    // model.
    void ai_enlarge(std::uint8_t factor);
    // The output paths of enlarges whose tasks may still run, with their tasks' end flags: no two
    // enlarges are handed the same name before the first has written its file.
    std::vector<std::pair<std::filesystem::path, std::shared_ptr<std::atomic<bool>>>> enlarge_outputs;

    // ---- Layers (views/masks/layers_ui.cpp) ----
    // The add menu's two entries: a picture file asked for in the open dialog, or an adjustment of
    // the photo; the new layer goes on top, selected (a picture placed at once), as one step.
    void add_picture_layer();
    void add_adjustment_layer();
    // A picture layer is being placed on the canvas: the selected layer is a picture layer of the
    // open recipe that is switched on, and placing is on.
    bool placing_layer() const;
    // The handle grabbed when the placement drag began (layer_place::PlaceHandle); 255: no drag.
    std::uint8_t place_handle = 255;
    // The small textures of the picture files the layers and asset tiles name.
    AssetCache picture_cache;

    // ---- Presets ----
    // The user presets and the favourites: the first call of either reads both files, so that
    // the id counter is past every stored id before a new preset draws one; never read again.
    std::vector<UserPreset>& user_presets();
    std::vector<std::string>& preset_favorites();
    // Writes the user presets to "presets.json"; a failure goes to the status text (false then).
    bool save_user_presets();
    // The last preset still describes the open photo: nothing changed its result since.
    bool last_preset_is_current() const;
    // Applies the preset to the open photo, replacing the last preset while it is current.
    void apply_preset(std::string_view name, const Recipe& preset);
    // The open recipe becomes the preset applied to `base` at the preset strength, with a history
    // step "Preset: {name} {strength} %"; the hover preview goes.
    void apply_preset_to_base(std::string_view name, Recipe preset, Recipe base);
    // Percent, set by the presets panel's slider; none: 100.
    std::optional<double> preset_strength;
    std::optional<LastPreset> last_preset;
    PresetLists preset_lists;
    // Writes the favourites to "preset_favorites.json"; a failure goes to the status text.
    void save_preset_favorites();
    // The presets panel: the save row's name, the chosen category (empty: "All"), the search text,
    // and the recipes the panel copied (the hovered look's preview, chosen actions), which its
    // benchmark reads.
    std::string new_preset_name;
    std::string preset_category;
    std::string preset_search;
    std::uint64_t preset_recipe_copies = 0;
    // ---- Preset import and the suggested looks ----
    // Asks for preset files and adds every preset they hold to the user presets, the list written
    // after each; the status text names what was added, the Lightroom result text what failed.
    void import_preset_files();
    // Up to three built-in look ids that fit the open photo, best first: worked out from the small
    // edited copy when the photo or its face answer changes; the face check starts once the
    // photo's picture is shown and is read without waiting. Empty without an open photo.
    std::vector<std::string> suggested_looks();
    SuggestedLooks looks;

    // ---- Dust spots and power lines, the plain-language command (views/masks/) ----
    // A search's outcome for the photo: the error text as the toast, or the finding kept as the last
    // one and, for the open photo, its marks of the kind appended to the erase edit's "strokes" with
    // the brush on them, as one step. Clears the search's busy text either way.
    void apply_spot_detection(std::int64_t photo, bool lines,
                              std::expected<std::shared_ptr<const ai::SpotFinding>, std::string> result);
    // The body each search's worker runs (tests hand in their own).
    views::spots_ui::DetectWorker spot_worker = views::spots_ui::detect_worker;
    // The text of the command box, kept until it is applied, cancelled or edited.
    std::string command_text;

    // ---- Video player ----
    // The player of the video open in the edit view, and the ffmpeg tools it runs (tests hand in
    // their own); a running playback is stopped before the workers are joined.
    std::optional<VideoPlayer> video_player;
    codecs::video::Tools video_tools = codecs::video::Tools::found();

    // The channel's receiving end; drained once per frame.
    JobReceiver job_rx;

private:
    App(catalog::Catalog catalog, std::pair<JobSender, JobReceiver> channel);
    void import_start_folder(const std::filesystem::path& folder);
    void spawn_decode(std::int64_t photo, const std::string& path, std::optional<std::uint32_t> max_side);
    void reload_sidebar_counts();
    // Saves the open recipe (with a history step when labelled) and updates the history list and
    // the counts from what the save changed.
    void save_open_recipe(std::optional<std::string_view> label);

    JobSender job_tx;
    std::function<void()> wake_;
    // The counts were read and every change since is applied to them; a photo list reload (which
    // follows imports, merges and trash) has them read again at the next save.
    bool sidebar_counts_known_ = false;
    // The photo list is the unfiltered grid open_paths shows, and nothing changed it since.
    bool listing_everything_ = false;
    Workers workers_;
};

}  // namespace vantorel::ui
