#include "app/workers.hpp"

#include <algorithm>

#include "vantorel/ai/dispatch.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/codecs/decode/open.hpp"

namespace vantorel::ui::workers {

void decode_worker(const JobSender& tx, std::int64_t photo, const std::filesystem::path& path,
                   std::optional<std::uint32_t> max_side) {
    auto picture = codecs::open_picture(path, max_side);
    if (picture) tx.send(job::Loaded{photo, std::move(*picture), !max_side});
    else tx.send(job::LoadFailed{photo, picture.error().message()});
}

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

void catalog_check_worker(const CatalogCheckSender& tx, const std::filesystem::path& catalog_path, bool do_backup) {
    CatalogCheckMsg msg;
    if (auto cat = catalog::Catalog::open(catalog_path); !cat) {
        msg.check = std::unexpected(cat.error().text());
    } else {
        msg.check = catalog::Catalog::integrity_check(cat->conn());
        if (msg.check && do_backup) {
            // A failed scheduled backup is reported: silence would let the user believe backups exist.
            auto made = cat->auto_backup();
            if (!made) msg.backup_note = "The scheduled backup failed: " + made.error().text();
            else if (*made) msg.backup_note = "Backup made: " + catalog::path_text(**made);
        }
    }
    tx.send(std::move(msg));
}

void face_check_worker(const FaceFinder& find, const ai::AiContext& context,
                       std::shared_ptr<const codecs::Picture> picture, const Sender<bool>& tx) {
    auto faces = find(context, *picture, false);
    tx.send(faces && !faces->empty());
}

}  // namespace vantorel::ui::workers
