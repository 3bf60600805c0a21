#pragma once

// A command for one photo recorded by a menu entry and run after the menu has been drawn.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui {

namespace photo_action {

struct CopyEdits {
    std::int64_t photo = 0;
    bool operator==(const CopyEdits&) const = default;
};
struct PasteEdits {
    std::int64_t photo = 0;
    bool operator==(const PasteEdits&) const = default;
};
struct SyncEdits {
    std::int64_t photo = 0;
    bool operator==(const SyncEdits&) const = default;
};
struct ExportToFolder {
    std::int64_t photo = 0;
    bool operator==(const ExportToFolder&) const = default;
};
struct OpenInEditor {
    std::int64_t photo = 0;
    std::uint64_t editor = 0;  // position in the external-editor list
    bool operator==(const OpenInEditor&) const = default;
};
struct SetRating {
    std::int64_t photo = 0;
    std::uint8_t stars = 0;  // 0..5, 0 = no rating
    bool operator==(const SetRating&) const = default;
};
struct SetFlag {
    std::int64_t photo = 0;
    catalog::PickFlag flag = catalog::PickFlag::None;
    bool operator==(const SetFlag&) const = default;
};
struct SetColorLabel {
    std::string label;  // "red", "yellow", "green", "blue", "purple", or empty for none
    std::int64_t photo = 0;
    bool operator==(const SetColorLabel&) const = default;
};
struct ToggleFavorite {
    std::int64_t photo = 0;
    bool operator==(const ToggleFavorite&) const = default;
};

}  // namespace photo_action

// The variants in tag order (the variant's index is the tag).
using PhotoAction = std::variant<photo_action::CopyEdits, photo_action::PasteEdits, photo_action::SyncEdits,
                                 photo_action::ExportToFolder, photo_action::OpenInEditor, photo_action::SetRating,
                                 photo_action::SetFlag, photo_action::SetColorLabel, photo_action::ToggleFavorite>;

// The copied edits: the recipe of the last copy and the keys of the edit groups a paste carries
// over. Lives while the program runs; every copy replaces it, a paste leaves it.
struct EditClipboard {
    std::optional<Recipe> recipe;
    std::vector<std::string> keys;
};

}  // namespace vantorel::ui
