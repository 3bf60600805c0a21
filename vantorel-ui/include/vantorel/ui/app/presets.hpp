#pragma once

// The App's presets: the user presets and the favourites kept beside the catalog, and the last
// preset applied to the open photo, which the next application replaces.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/catalog/face.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/preset_file.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/app/channel.hpp"

namespace vantorel::ui {

// "presets.json" and "preset_favorites.json" in the catalog's folder ("." for a bare file name).
std::filesystem::path user_presets_path(const std::filesystem::path& catalog);
std::filesystem::path preset_favorites_path(const std::filesystem::path& catalog);

// The last preset applied to the open photo.
struct LastPreset {
    std::string name;
    Recipe preset;  // as applied, with its fresh ids
    Recipe before;
    Recipe after;
    std::int64_t photo = 0;

    bool operator==(const LastPreset&) const = default;
};

// The presets panel's hover preview: the look under the pointer applied to the open photo. The
// key joins the open photo's id, the look's id and the strength, so that a change of any of them
// asks for a new one.
struct PresetPreview {
    std::string key;
    std::string name;
    Recipe recipe;
};

// The two lists, each absent until first asked for.
struct PresetLists {
    std::optional<std::vector<UserPreset>> user;
    std::optional<std::vector<std::string>> favorites;
};

// ---- Importing preset files ----

// The import dialog's file type and the category of presets from Lightroom files.
inline constexpr std::string_view kPresetFileType = "Preset";
inline constexpr std::string_view kImportedCategory = "Imported";

// A preset exchange file: the name's text after its last "." (a "." that does not begin the
// name) is "vpreset" in any ASCII case. Every other file goes to the Lightroom reader.
bool is_preset_exchange_file(const std::filesystem::path& path);

// The user preset of an entry read from a preset exchange file, cleaned as a preset made in the
// window is (a fresh id no preset of `taken` holds, "result" parameters emptied, masks with fresh
// ids), its parameters limited to their tools' ranges.
UserPreset imported_user_preset(const PresetFileEntry& entry, std::span<const UserPreset> taken);

// The status text of an import that added `added` (names in order) without the settings
// `not_brought_over` (sorted, each once).
std::string import_status_text(std::span<const std::string> added, std::span<const std::string> not_brought_over);

// ---- The looks suggested for the open photo ----

// Whether the photo shows faces; a photo without an answer of its own is Pending.
enum class FaceState : std::uint8_t { NoFaces = 0, Faces = 1, Pending = 2 };

// What finds the faces of a picture: ai::faces::find_faces unless a test stands in for the model.
using FaceFinder = std::function<std::expected<std::vector<catalog::FaceRecord>, ai::AiError>(
    const ai::AiContext& context, const codecs::Picture& picture, bool embeddings)>;
FaceFinder default_face_finder();

// The face check running for a photo, the answer last read and the looks last worked out.
struct SuggestedLooks {
    struct Check {
        std::int64_t photo = 0;
        Receiver<bool> answer;
    };
    struct Answer {
        std::int64_t photo = 0;
        FaceState faces = FaceState::Pending;
    };
    struct Cache {
        std::int64_t photo = 0;
        FaceState faces = FaceState::Pending;
        std::vector<std::string> ids;
    };
    std::optional<Check> check;
    std::optional<Answer> answer;
    std::optional<Cache> cache;
    FaceFinder find_faces = default_face_finder();
    // How many times the looks were worked out (the benchmark and the tests read it).
    std::uint64_t worked_out = 0;
};

// How many looks head the list.
inline constexpr std::size_t kSuggestedLooks = 3;

}  // namespace vantorel::ui
