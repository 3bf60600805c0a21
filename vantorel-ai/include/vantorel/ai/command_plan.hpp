#pragma once

// The plan of a plain-language edit command: tool parameter changes, each for the whole photo or
// for one AI-masked region, with the lines shown for them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/mask.hpp"

namespace vantorel::ai::command {

// 255 is the whole photo; 0 to 9 index the region table. Other values count as the whole photo.
using Region = std::uint8_t;

inline constexpr Region kWholePhoto = 255;
inline constexpr Region kSky = 0;
inline constexpr Region kBackground = 1;
inline constexpr Region kSkin = 2;
inline constexpr Region kSubject = 3;
inline constexpr Region kPeople = 4;
inline constexpr Region kWater = 5;
inline constexpr Region kPlants = 6;
inline constexpr Region kBuildings = 7;
inline constexpr Region kMountains = 8;
inline constexpr Region kGround = 9;

// One row of the region table: the label names the region in lines and its mask node.
struct RegionInfo {
    std::string_view label;
    AiTarget target;
    bool inverted;  // the mask selects everything but the target (Background)
};

// The ten rows, indexed by Region.
std::span<const RegionInfo> region_table();
// The row of a region, or null for the whole photo.
const RegionInfo* region_info(Region region);

// The tonal range a clause names.
enum class Tone : std::uint8_t { Shadows = 0, Highlights = 1, None = 2 };

// One change: parameter values of one tool for one region. Values are JSON numbers (null for a
// computed value that is not finite) or booleans, in the order in which they are applied.
struct EditChange {
    std::vector<std::pair<std::string, json::Value>> params;
    std::string tool;
    Region region = kWholePhoto;

    bool operator==(const EditChange&) const = default;
};

// What a command asks for.
struct EditPlan {
    std::vector<EditChange> changes;          // applied in this order
    std::vector<std::string> lines;           // one per changed parameter, "All edits removed" first on reset
    std::vector<std::string> not_understood;  // clauses that did nothing, unknown words of the others
    bool reset = false;                       // clear the recipe before the changes

    bool operator==(const EditPlan&) const = default;
};

// Whole-word test on a normalised clause (" words with single spaces "): an ASCII word or
// phrase must stand between spaces; any other word may appear anywhere.
bool has_word(std::string_view clause, std::string_view word);

}  // namespace vantorel::ai::command
