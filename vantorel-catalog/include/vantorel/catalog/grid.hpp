#pragma once

// The request of the library grid: a source, filters, a search text and a sort order.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "vantorel/catalog/photo.hpp"

namespace vantorel::catalog {

namespace source {
struct All {
    bool operator==(const All&) const = default;
};
// Imported in the last 7 days.
struct Recent {
    bool operator==(const Recent&) const = default;
};
// The newest batch.
struct LastImport {
    bool operator==(const LastImport&) const = default;
};
struct Favorites {
    bool operator==(const Favorites&) const = default;
};
struct Edited {
    bool operator==(const Edited&) const = default;
};
// The same month and day as today (UTC), in every year.
struct DaySuffix {
    bool operator==(const DaySuffix&) const = default;
};
struct Trash {
    bool operator==(const Trash&) const = default;
};
struct Folder {
    std::string path;
    bool with_subfolders = false;
    bool operator==(const Folder&) const = default;
};
struct Album {
    std::int64_t id = 0;
    bool operator==(const Album&) const = default;
};
struct Person {
    std::int64_t id = 0;
    bool operator==(const Person&) const = default;
};
// A year "YYYY", a month "YYYY-MM" or a day "YYYY-MM-DD"; empty for undated photos.
struct Date {
    std::string text;
    bool operator==(const Date&) const = default;
};
}  // namespace source

// Two sources are equal when their kinds and what they carry are.
using GridSource = std::variant<source::All, source::Recent, source::LastImport, source::Favorites, source::Edited,
                                source::DaySuffix, source::Trash, source::Folder, source::Album, source::Person,
                                source::Date>;

enum class GridSort : std::uint8_t { Taken, Added, Name, Rating, Edited };

using Range = std::pair<double, double>;  // closed: low, high

struct GridQuery {
    GridSource source = source::All{};
    std::string search;
    GridSort sort = GridSort::Taken;
    bool descending = false;
    std::optional<PickFlag> flag;
    bool unrated_only = false;  // wins over min_rating
    std::uint8_t min_rating = 0;
    std::optional<std::string> label;
    bool edited_only = false;
    std::optional<std::string> camera;
    std::optional<std::string> lens;
    std::optional<std::string> keyword;
    std::optional<std::string> day_prefix;
    std::optional<Range> iso;
    std::optional<Range> aperture;
    std::optional<Range> focal;
    bool stacks_open = false;
};

}  // namespace vantorel::catalog
