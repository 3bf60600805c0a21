#pragma once

// The People view: the catalog's people as cards with a round face picture, named, joined and
// opened in the library grid; and the background job that finds and groups the faces.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>

#include "vantorel/catalog/face.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
namespace gui {
class Gui;
}
}  // namespace vantorel::ui

namespace vantorel::ui::views::people_ui {

// The face job's messages to the view.
struct Progress {
    std::uint64_t done = 0;  // the job is about to look at photo done + 1 of total
    std::uint64_t total = 0;
    bool operator==(const Progress&) const = default;
};
struct Done {
    std::uint64_t count = 0;  // the photos the job handled
    bool operator==(const Done&) const = default;
};
struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
};
using PeopleMsg = std::variant<Progress, Done, Failed>;

// The view's sizes, in points.
inline constexpr float kMargin = 16;     // around the view
inline constexpr float kGap = 12;        // between cards, below the header and after a section
inline constexpr float kCardWidth = 148;
inline constexpr float kCardMargin = 10;
inline constexpr float kCardSpacing = 6;  // between the card's stacked parts
inline constexpr float kFaceSide = 96;
inline constexpr float kFaceRadius = 46;
inline constexpr float kNameWidth = 128;
inline constexpr float kHeaderHeight = 26;
inline constexpr float kNoticeMargin = 28;
inline constexpr int kDiscSegments = 64;

inline constexpr std::string_view kGroupingFeature = "Grouping people";

// The people list in its three sections.
struct PeopleGroups {
    std::vector<const catalog::PersonEntry*> named;    // most photos first, then by name bytes
    std::vector<const catalog::PersonEntry*> unnamed;  // two photos or more, in list order
    std::vector<const catalog::PersonEntry*> seen_once;
};
PeopleGroups split_people(const std::vector<catalog::PersonEntry>& people);

// The part of a picture of w x h shown as the face of `box` (x, y, w, h as fractions): a square of
// 1.4 times the face's larger side, at most the picture's short side and at least 1 px, moved
// inside the picture; as fractions (min x, min y, max x, max y).
std::array<float, 4> face_crop_uv(const std::array<float, 4>& box, float width, float height);

// A textured triangle fan: a centre vertex and kDiscSegments rim vertices, each triangle
// (centre, k, k + 1), the last closing on the first rim vertex.
struct DiscVertex {
    ImVec2 pos;
    ImVec2 uv;
};
struct FaceDisc {
    ImTextureID texture = nullptr;
    std::vector<DiscVertex> vertices;
    std::vector<ImDrawIdx> indices;
};
FaceDisc face_disc(ImTextureID texture, ImVec2 centre, float radius, const std::array<float, 4>& crop);
// Adds the disc untinted to the painter.
void paint_disc(ImDrawList* painter, const FaceDisc& disc);

// What the user asked for in one frame; carried out once the frame's cards are drawn.
struct PeopleIntent {
    bool look_for_faces = false;
    bool join = false;
    std::optional<bool> set_enabled;
    std::optional<std::pair<std::int64_t, std::string>> rename;  // the person and the trimmed name
    std::optional<std::int64_t> open_person;
    bool back_to_grid = false;
};

// The pieces of one frame.
void people_header(App& app, const PeopleGroups& groups, bool enabled, PeopleIntent& intent,
                   const theme::Palette& palette);
void person_sections(gui::Gui& gui, App& app, const PeopleGroups& groups, PeopleIntent& intent, const theme::Palette& palette);
void people_notice(App& app, bool enabled, PeopleIntent& intent, const theme::Palette& palette);
void person_card(gui::Gui& gui, App& app, const catalog::PersonEntry& person, PeopleIntent& intent,
                 const theme::Palette& palette);
// The card's height for the current style, and the height of a section's heading and
// subheading above its cards.
float card_height();
float section_heading_height();

// One frame of the view: the job's messages, the setting, the header and the cards or the notice.
void people_view(gui::Gui& gui, App& app, const theme::Palette& palette);
// Every card drawn in the last frame has its cover looked up and its thumbnail cached or failed.
bool people_ready(const App& app);

// The face job's body: scans the catalog's unscanned pictures one by one on its own connection,
// then groups the new faces into people. Ends early when the setting is switched off (Done with
// the photos handled) or when nobody listens any more.
void grouping_job(const Sender<PeopleMsg>& tx, const std::filesystem::path& catalog_path,
                  const std::filesystem::path& models_dir);

}  // namespace vantorel::ui::views::people_ui
