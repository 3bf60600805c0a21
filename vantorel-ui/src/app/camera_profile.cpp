/*
 * Lets the user pick a .dcp camera profile, checks that it can be read and puts its path and name
 * into the open recipe. Every check comes before the recipe is touched, so a refused file leaves
 * the edits as they were and only sets the status text.
 */
#include "vantorel/ui/app/camera_profile.hpp"

#include <system_error>

#include <fmt/format.h>

#include "vantorel/codecs/color/dcp.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/dialogs.hpp"

namespace vantorel::ui {

namespace fs = std::filesystem;

namespace {

std::string could_not_read(const fs::path& path, const codecs::CodecError& error) {
    return fmt::format("Could not read {}: {}", utf8_lossy(path.string()), error.message());
}

bool has_dcp_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    return ascii_lower(ext) == ".dcp";
}

}  // namespace

// The extension and size are tested before the file is parsed. file_size returns the largest
// possible number when it fails, which would look like a file over the limit, so ec is tested
// after it and such a file goes on to the reader.
std::expected<ChosenProfile, std::string> read_chosen_profile(const fs::path& chosen) {
    std::error_code ec;
    // The path ends up in the recipe, so it must not depend on the current folder. If it cannot be
    // made absolute, it is used as given.
    fs::path path = fs::absolute(chosen, ec);
    if (ec) path = chosen;
    path = path.lexically_normal();
    if (!has_dcp_extension(path))
        return std::unexpected(could_not_read(path, codecs::CodecError::unsupported("not a .dcp camera profile")));
    // The develop engine loads no larger file; a folder or device is left to the reader to refuse.
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > engine::assets_gpu::kMaxAssetFileBytes && !ec)
        return std::unexpected(
            could_not_read(path, codecs::CodecError::io(std::make_error_code(std::errc::file_too_large))));
    auto profile = codecs::dcp::read_profile_file(path);
    if (!profile) return std::unexpected(could_not_read(path, profile.error()));
    return ChosenProfile{utf8_lossy(path.string()), utf8_lossy(profile->name)};
}

std::string applied_profile_text(std::string_view name) {
    return fmt::format("Applied camera profile \u201c{}\u201d.", name);
}

void App::import_camera_profile() {
    auto chosen = dialogs::pick_file(std::string(kImportProfileTitle),
                                     dialogs::Filter{std::string(kProfileFilterName), {"dcp"}});
    if (!chosen) {
        status_text = chosen.error();
        return;
    }
    // The outer result carries a dialog error; an empty inner one means no file was picked, which
    // changes nothing.
    if (!*chosen) return;
    auto profile = read_chosen_profile(**chosen);
    // Reported as a status toast: the task status stays with the background jobs it belongs to.
    if (!profile) {
        status_text = std::move(profile.error());
        return;
    }
    recipe.profileAsset = profile->asset;
    recipe.profileName = profile->name;
    status_text = applied_profile_text(profile->name);
    edit_changed("Profile (.dcp): " + profile->name);
}

}  // namespace vantorel::ui
