#pragma once

// The result messages of background jobs, applied on the UI thread by actions::drain_jobs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vantorel/ai/autoca.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/ui/app/channel.hpp"

namespace vantorel::ai {
// Shared, read-only results of the object-selection model and of the dust and line finder,
// defined by the features that make them.
namespace sam {
struct SamEmbedding;
}
using sam::SamEmbedding;
struct SpotFinding;
}  // namespace vantorel::ai

namespace vantorel::ui {

// The result of a merge as the window shows it.
struct MergeOutput {
    codecs::Picture preview;  // long side at most 2048 px
    std::string summary;
    std::string path;  // the saved file
    std::uint32_t bits = 16;
};

namespace job {

struct Thumbnail {
    std::int64_t photo = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, rows top first
};
struct Loaded {
    std::int64_t photo = 0;
    codecs::Picture picture;
    bool full_size = false;  // decoded with no side limit
};
struct Frame {
    std::int64_t photo = 0;
    codecs::Picture picture;
};
struct AiPlanes {
    std::int64_t photo = 0;
    AiTarget kind = AiTarget::Depth;  // the target the job was started for
    std::vector<std::pair<AiTarget, ai::GrayMask>> planes;
};
struct AiPlaneFailed {
    std::int64_t photo = 0;
    AiTarget kind = AiTarget::Depth;
    std::string error;
};
struct Landmarks {
    std::int64_t photo = 0;
    std::vector<ai::faces::FaceLandmarks> faces;
};
struct Merged {
    std::expected<MergeOutput, std::string> result;
};
struct AiResultFile {
    std::int64_t photo = 0;
    std::string path;
};
struct AiResult {
    std::string tool;
    std::expected<AiResultFile, std::string> result;
};
struct ObjectMaskFile {
    std::string path;
    std::shared_ptr<const ai::SamEmbedding> embedding;
};
struct ObjectMask {
    std::int64_t photo = 0;
    std::string node;
    std::vector<ClickPoint> clicks;
    std::expected<ObjectMaskFile, std::string> result;
};
struct ObjectSelection {
    ai::GrayMask mask;
    std::shared_ptr<const ai::SamEmbedding> embedding;
};
struct ObjectErase {
    std::int64_t photo = 0;
    bool take_out = false;
    std::expected<ObjectSelection, std::string> result;
};
struct Spots {
    std::int64_t photo = 0;
    bool lines = false;  // power lines rather than dust spots
    std::expected<std::shared_ptr<const ai::SpotFinding>, std::string> result;
};
struct Fringes {
    std::int64_t photo = 0;
    ai::CaEstimate estimate;
};
struct Saved {
    std::filesystem::path path;
};
struct LoadFailed {
    std::int64_t photo = 0;
    std::string error;
};
struct ThumbnailFailed {
    std::int64_t photo = 0;
};
// How far the running library task has come.
struct TaskProgressed {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

}  // namespace job

// The tag order is fixed: the variant index is the message's tag.
using JobMsg = std::variant<job::Thumbnail, job::Loaded, job::Frame, job::AiPlanes, job::AiPlaneFailed, job::Landmarks,
                            job::Merged, job::AiResult, job::ObjectMask, job::ObjectErase, job::Spots, job::Fringes,
                            job::Saved, job::LoadFailed, job::ThumbnailFailed, job::TaskProgressed>;

using JobSender = Sender<JobMsg>;
using JobReceiver = Receiver<JobMsg>;

// The outcome of one catalog check, on a channel made for that check.
struct CatalogCheckMsg {
    std::expected<void, std::string> check;  // the integrity check, or why the catalog could not be checked
    std::optional<std::string> backup_note;  // the scheduled backup made, or its failure
};
using CatalogCheckSender = Sender<CatalogCheckMsg>;
using CatalogCheckReceiver = Receiver<CatalogCheckMsg>;

}  // namespace vantorel::ui
