#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::engine {

// The side inputs a recipe needs before it renders (`Engine::asset_refs`).
struct AssetRefs {
    // AI target numbers, each once, in the order first met; never 11 (landmarks).
    std::vector<std::uint8_t> planes;
    // (asset kind, name) pairs, each once, in the order first met. An empty name of kinds 0 to 2
    // stands for the first asset of that list.
    std::vector<std::pair<std::uint8_t, std::string>> assets;
    // Whether a tool or mask needs the face landmarks.
    bool landmarks = false;

    // Adds the pair unless an equal one is present.
    void add_asset(std::uint8_t kind, std::string_view name);

    bool operator==(const AssetRefs&) const = default;
};

}  // namespace vantorel::engine
