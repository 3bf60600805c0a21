#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::catalog {

// One face found in a photo, as the catalog stores it.
struct FaceRecord {
    std::array<float, 4> box{};  // x, y, width, height as fractions of the photo's size
    std::vector<float> embedding;  // of length 1; empty when embeddings were not asked for

    bool operator==(const FaceRecord&) const = default;
};

// One person of the people list.
struct PersonEntry {
    std::int64_t id = 0;
    std::string name;  // empty: not named yet
    std::int64_t count = 0;  // distinct photos with a visible face of the person
    std::optional<std::int64_t> first_photo;  // the lowest of those photo ids

    bool operator==(const PersonEntry&) const = default;
};

// One stored face as grouping reads it.
struct FaceRow {
    std::int64_t id = 0;
    std::int64_t photo = 0;
    std::optional<std::int64_t> person;
    std::vector<float> vector;

    bool operator==(const FaceRow&) const = default;
};

// The face that shows a person: the largest visible one.
struct CoverFace {
    std::int64_t photo = 0;
    std::string path;
    std::array<float, 4> box{};

    bool operator==(const CoverFace&) const = default;
};

}  // namespace vantorel::catalog
