#pragma once

// The bodies of the App's worker threads: each owns its inputs and sends one message.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "vantorel/ai/context.hpp"
#include "vantorel/codecs/picture.hpp"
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

}  // namespace vantorel::ui::workers
