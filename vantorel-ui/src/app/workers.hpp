#pragma once

// The bodies of the App's worker threads: each owns its inputs and sends one message.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/ui/app/jobs.hpp"
#include "vantorel/ui/app/presets.hpp"

namespace vantorel::ui::workers {

// Long side of the picture decoded for editing.
inline constexpr std::uint32_t kPreviewSide = 2560;

// Decodes the photo (capped at max_side when given): Loaded, or LoadFailed with the cause.
void decode_worker(const JobSender& tx, std::int64_t photo, const std::filesystem::path& path,
                   std::optional<std::uint32_t> max_side);

// Runs the model behind the target on the picture: AiPlanes (Landmarks for the face landmarks),
// or AiPlaneFailed with the AI error's text.
void ai_plane_worker(const JobSender& tx, const ai::AiContext& context, AiTarget target,
                     std::shared_ptr<const codecs::Picture> picture, std::int64_t photo);

// Opens its own connection to the catalog file, runs the integrity check and, when it passed and
// `do_backup` is set, the scheduled backup; sends one CatalogCheckMsg (dropped when nobody listens).
void catalog_check_worker(const CatalogCheckSender& tx, const std::filesystem::path& catalog_path, bool do_backup);

// Looks for faces in the picture and sends whether it found any; a failure of the finder (no
// model, no runtime, a model error) counts as none. A send nobody listens to is dropped.
void face_check_worker(const FaceFinder& find, const ai::AiContext& context,
                       std::shared_ptr<const codecs::Picture> picture, const Sender<bool>& tx);

// ---- Object clicks and AI tool runs ----

// The folder AI runs write their files into: "ai-results" beside the catalog file, or
// "vantorel-ai-results" in the temporary folder when the catalog path has no parent.
std::filesystem::path ai_results_dir(const std::filesystem::path& catalog_path);
// Makes the results folder ready for a file. The one in the shared temporary folder is made with
// mode 0700 and used only while it is this user's own folder and not a link (another local user
// could have made or linked that name); any other folder is made with its parents. Else the cause.
std::expected<void, std::string> prepare_results_folder(const std::filesystem::path& folder);
// Milliseconds since 1970 (UTC; 0 for a clock before 1970) for a result file's name, each call's
// later than the last one's, so that two jobs started within one millisecond never share a file.
std::int64_t result_ms();
// "<photo>-object-<part>-<ms>.png" and "<photo>-<tool>-<ms>.png".
std::string object_mask_name(std::int64_t photo, std::string_view part, std::int64_t ms);
std::string ai_result_name(std::int64_t photo, std::string_view tool, std::int64_t ms);

// Writes the mask as an 8-bit grey PNG of width x height at `path` (renamed into place), its
// folder made first; a plane shorter than width x height is refused.
std::expected<void, std::string> write_object_mask(const std::filesystem::path& path, std::uint32_t width,
                                                   std::uint32_t height, const ai::GrayMask& mask);

// What the object mask job is handed: the part's clicks (source fractions), the picture and the
// photo's embedding when one is cached.
struct ObjectMaskJob {
    ai::AiContext context;
    std::vector<ClickPoint> clicks;
    std::shared_ptr<const codecs::Picture> picture;
    std::shared_ptr<const ai::SamEmbedding> embedding;
    std::int64_t photo = 0;
    std::string part;
    std::filesystem::path output;
};
// Encodes the picture (unless an embedding came along), decodes the object under every click,
// writes its mask at the picture's size and sends ObjectMask with the clicks it was given.
void object_mask_worker(const JobSender& tx, ObjectMaskJob job);

// What the erase tool's object selection is handed: one point in source fractions.
struct EraseObjectJob {
    ai::AiContext context;
    std::shared_ptr<const codecs::Picture> picture;
    std::shared_ptr<const ai::SamEmbedding> embedding;
    std::int64_t photo = 0;
    std::array<float, 2> point{0, 0};
    bool exclude = false;
};
// Encodes the picture (unless an embedding came along), decodes the object under the point
// (clamped into the photo, always included) and sends ObjectErase with its mask.
void erase_object_worker(const JobSender& tx, EraseObjectJob job);

// What an AI tool run is handed: the photo's file for a full-size decode (none: the picture).
struct AiToolJob {
    ai::AiContext context;
    std::string tool;
    std::filesystem::path output;
    std::optional<std::filesystem::path> source;
    json::Object params;
    std::shared_ptr<const codecs::Picture> picture;
    std::int64_t photo = 0;
};
// Decodes the source file at full size (a failure falls back to the picture), runs the tool's
// model and sends AiResult with the output path or the error's text.
void ai_tool_worker(const JobSender& tx, AiToolJob job);

}  // namespace vantorel::ui::workers
