/*
 * Holds the bodies of the background jobs: decoding a photo, running AI models on it, checking the
 * catalog and writing result files. Each worker takes its inputs, does its work in the calling
 * thread and sends one message on every path, with failures carried in the message. The object and
 * erase workers share embedding_for, which reuses a cached SAM embedding or encodes the picture.
 * Files of AI runs go through prepare_results_folder before they are written, and result_ms keeps
 * the last time stamp it gave out as state shared by all threads.
 */
#include "app/workers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "vantorel/ai/dispatch.hpp"
#include "vantorel/ai/erase.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/ai/refine.hpp"
#include "vantorel/ai/sam.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/contract/files.hpp"

namespace vantorel::ui::workers {

// The last field of Loaded is true when no max_side was given, which tells a full-size decode from
// a capped one.
void decode_worker(const JobSender& tx, std::int64_t photo, const std::filesystem::path& path,
                   std::optional<std::uint32_t> max_side) {
    auto picture = codecs::open_picture(path, max_side);
    if (picture) tx.send(job::Loaded{photo, std::move(*picture), !max_side});
    else tx.send(job::LoadFailed{photo, picture.error().message()});
}

// Landmarks are handled apart because they yield faces and not planes, and have their own message.
// Other targets may yield several planes from one run, and these travel together in one AiPlanes.
void ai_plane_worker(const JobSender& tx, const ai::AiContext& context, AiTarget target,
                     std::shared_ptr<const codecs::Picture> picture, std::int64_t photo) {
    const AiTarget kind = target;
    if (target == AiTarget::Landmarks) {
        auto faces = ai::faces::face_landmarks(context, *picture);
        if (faces) tx.send(job::Landmarks{photo, std::move(*faces)});
        else tx.send(job::AiPlaneFailed{photo, kind, faces.error().message()});
        return;
    }
    auto planes = ai::masks_for_target(context, target, *picture);
    if (!planes) {
        tx.send(job::AiPlaneFailed{photo, kind, planes.error().message()});
        return;
    }
    job::AiPlanes msg{photo, kind, {}};
    for (auto& [t, plane] : *planes) msg.planes.emplace_back(t, std::move(plane));
    // The map's order is not stable; the planes go in target order.
    std::ranges::sort(msg.planes, {}, [](const auto& p) { return static_cast<std::uint8_t>(p.first); });
    tx.send(std::move(msg));
}

// A catalog that cannot be opened is reported in msg.check, the same field that carries the result
// of the integrity check, so the receiver has one place to look.
void catalog_check_worker(const CatalogCheckSender& tx, const std::filesystem::path& catalog_path, bool do_backup) {
    CatalogCheckMsg msg;
    if (auto cat = catalog::Catalog::open(catalog_path); !cat) {
        msg.check = std::unexpected(cat.error().text());
    } else {
        msg.check = catalog::Catalog::integrity_check(cat->conn());
        // The backup runs only after a passed check, so a damaged catalog is not backed up here. A
        // failed backup goes into the note and leaves the check's result as it was.
        if (msg.check && do_backup) {
            // A failed scheduled backup is reported: silence would let the user believe backups exist.
            auto made = cat->auto_backup();
            // Three outcomes: an error, a path to the backup made, or an empty optional, which
            // leaves the note unset.
            if (!made) msg.backup_note = "The scheduled backup failed: " + made.error().text();
            else if (*made) msg.backup_note = "Backup made: " + catalog::path_text(**made);
        }
    }
    tx.send(std::move(msg));
}

void face_check_worker(const FaceFinder& find, const ai::AiContext& context,
                       std::shared_ptr<const codecs::Picture> picture, const Sender<bool>& tx) {
    auto faces = find(context, *picture, false);
    // An error and an empty list of faces both send false.
    tx.send(faces && !faces->empty());
}

// ---- Object clicks and AI tool runs ----

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSharedResults = "vantorel-ai-results";

// Gives nothing when the system names no temporary folder; ai_results_dir then falls back to a
// relative folder of the same name.
std::optional<fs::path> shared_results_dir() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    return temp / kSharedResults;
}

// The decoder's mask (of its working size) over the picture's own grid.
ai::GrayMask mask_at(const ai::GrayMask& mask, std::uint32_t width, std::uint32_t height) {
    // A mask that already fits, is empty or has a pixel count that contradicts its size comes back
    // unchanged, since resizing needs a full plane. write_object_mask then refuses it if it is too
    // short.
    if ((mask.width == width && mask.height == height) || mask.width == 0 || mask.height == 0 ||
        mask.pixels.size() != std::size_t{mask.width} * mask.height)
        return mask;
    std::vector<float> plane(mask.pixels.size());
    // resize_plane works on floats, so 0..255 is scaled to 0..1: a pixel of 51 becomes 0.2.
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(mask.pixels[i]) / 255.0f;
    const std::vector<float> resized = ai::refine::resize_plane(plane, mask.width, mask.height, 1, width, height);
    return ai::refine::to_gray_mask(resized, width, height);
}

// A cached embedding saves the encoding step. Otherwise the picture is encoded here, and a failure
// is returned as text.
std::expected<ai::sam::SharedEmbedding, std::string> embedding_for(const ai::AiContext& context,
                                                                   const codecs::Picture& picture,
                                                                   std::shared_ptr<const ai::SamEmbedding> cached) {
    if (cached) return cached;
    auto made = ai::sam::encode_image(context, picture);
    if (!made) return std::unexpected(made.error().message());
    return *made;
}

}  // namespace

fs::path ai_results_dir(const fs::path& catalog_path) {
    // A bare file name such as "photos.db" has no parent path and takes the temporary folder;
    // "/data/photos.db" gives "/data/ai-results".
    if (catalog_path.has_parent_path()) return catalog_path.parent_path() / "ai-results";
    return shared_results_dir().value_or(fs::path(kSharedResults));
}

std::expected<void, std::string> prepare_results_folder(const fs::path& folder) {
    const std::optional<fs::path> shared = shared_results_dir();
    // The paths are compared as written, so the stricter treatment applies to the exact path that
    // shared_results_dir builds.
    if (shared && folder == *shared) {
        // An existing folder is no error at this point, because the check below decides whether it
        // may be used. That check must come after mkdir, when the name is sure to exist.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(fmt::format("cannot make the folder {}: {}", folder.string(), std::strerror(errno)));
        if (!files::is_private_folder(folder))
            return std::unexpected(
                fmt::format("the folder {} is not a private folder of this user; it is not used", folder.string()));
        return {};
    }
    std::error_code ec;
    // An existing folder is no error for create_directories.
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("cannot make the folder {}: {}", folder.string(), ec.message()));
    return {};
}

// Example: if the last value was 5000 and the clock still reads 5000, or was set back to 4990, the
// result is 5001. The values are unique within this process only.
std::int64_t result_ms() {
    static std::atomic<std::int64_t> last{-1};
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::int64_t now = std::max<std::int64_t>(since.count(), 0);
    std::int64_t previous = last.load();
    std::int64_t next = std::max(now, previous + 1);
    while (!last.compare_exchange_weak(previous, next)) next = std::max(now, previous + 1);
    return next;
}

std::string object_mask_name(std::int64_t photo, std::string_view part, std::int64_t ms) {
    return fmt::format("{}-object-{}-{}.png", photo, part, ms);
}

std::string ai_result_name(std::int64_t photo, std::string_view tool, std::int64_t ms) {
    return fmt::format("{}-{}-{}.png", photo, tool, ms);
}

std::expected<void, std::string> write_object_mask(const fs::path& path, std::uint32_t width, std::uint32_t height,
                                                   const ai::GrayMask& mask) {
    if (auto ready = prepare_results_folder(path.parent_path()); !ready) return ready;
    // Widening before the product keeps a large picture from overflowing 32 bits.
    const std::size_t count = std::size_t{width} * height;
    if (mask.pixels.size() < count) return std::unexpected(std::string("SAM returned a mask of the wrong size"));
    // Pixels beyond width x height are left out of the file.
    auto saved = codecs::save_gray8(path, width, height, std::span(mask.pixels).first(count));
    if (!saved) return std::unexpected(saved.error().message());
    return {};
}

void object_mask_worker(const JobSender& tx, ObjectMaskJob job) {
    // The result starts as an empty error and is replaced on every path below. The clicks are
    // copied into the message, so the receiver can tell which set of clicks the mask answers.
    job::ObjectMask msg{job.photo, job.part, job.clicks, std::unexpected(std::string())};
    const codecs::Picture& picture = *job.picture;
    auto embedding = embedding_for(job.context, picture, std::move(job.embedding));
    if (!embedding) {
        msg.result = std::unexpected(embedding.error());
        tx.send(std::move(msg));
        return;
    }
    std::vector<ai::sam::SamClick> clicks;
    clicks.reserve(job.clicks.size());
    for (const ClickPoint& c : job.clicks) clicks.push_back({c.x, c.y, c.label});
    auto mask = ai::sam::decode_mask(job.context, **embedding, clicks);
    if (!mask) {
        msg.result = std::unexpected(mask.error().message());
    } else if (auto written = write_object_mask(job.output, picture.width, picture.height,
                                                mask_at(*mask, picture.width, picture.height));
               !written) {
        msg.result = std::unexpected(written.error());
    } else {
        // The embedding goes back with the file, whether cached or new, so that the receiver can
        // pass it to a later job.
        msg.result = job::ObjectMaskFile{job.output.string(), *embedding};
    }
    tx.send(std::move(msg));
}

void erase_object_worker(const JobSender& tx, EraseObjectJob job) {
    job::ObjectErase msg{job.photo, job.exclude, std::unexpected(std::string())};
    auto embedding = embedding_for(job.context, *job.picture, std::move(job.embedding));
    if (!embedding) {
        msg.result = std::unexpected(embedding.error());
        tx.send(std::move(msg));
        return;
    }
    // A point dragged outside the photo moves to its edge: (1.2, -0.1) becomes (1, 0).
    const ai::sam::SamClick click{std::clamp(job.point[0], 0.0f, 1.0f), std::clamp(job.point[1], 0.0f, 1.0f), 1};
    auto mask = ai::sam::decode_mask(job.context, **embedding, std::span(&click, 1));
    if (mask) msg.result = job::ObjectSelection{std::move(*mask), *embedding};
    else msg.result = std::unexpected(mask.error().message());
    tx.send(std::move(msg));
}

void ai_tool_worker(const JobSender& tx, AiToolJob job) {
    // The photo at full size when its file decodes; the shared preview picture otherwise.
    std::optional<codecs::Picture> full;
    if (job.source) {
        auto decoded = codecs::open_picture(*job.source, std::nullopt);
        if (decoded) full = std::move(*decoded);
    }
    // This refers to full or to the shared picture without copying, so both must live until the
    // tool has run.
    const codecs::Picture& picture = full ? *full : *job.picture;
    job::AiResult msg{job.tool, std::unexpected(std::string())};
    // The folder comes first, so a folder that cannot be used ends the job before the model runs.
    if (auto ready = prepare_results_folder(job.output.parent_path()); !ready) {
        msg.result = std::unexpected(ready.error());
    } else if (auto ran = ai::erase::run_ai_tool(job.context, job.tool, job.params, picture, job.output, false); !ran) {
        msg.result = std::unexpected(ran.error().message());
    } else {
        msg.result = job::AiResultFile{job.photo, job.output.string()};
    }
    tx.send(std::move(msg));
}

}  // namespace vantorel::ui::workers
