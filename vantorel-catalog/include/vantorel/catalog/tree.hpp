#pragma once

// The sidebar's trees: the capture days as years, months and days, and the catalog's folders under
// their root folders. Keys and paths are the values the grid's Date and Folder sources take.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::catalog {

// A year (key and label "2024"), a month (key "2024-05", label "May") or a day (key the day text,
// label "May 7").
struct DateNode {
    std::string key;
    std::string label;
    std::vector<DateNode> children;
    std::int64_t count = 0;

    bool operator==(const DateNode&) const = default;
};

struct FolderNode {
    std::string path;
    std::string name;
    std::vector<FolderNode> children;
    std::int64_t count = 0;  // photos in this folder and every folder below it

    bool operator==(const FolderNode&) const = default;
};

namespace tree {

// The years of (day text, count) pairs, in their order (newest first as the catalog gives them);
// counts summed upward. Texts too short for a month are skipped.
std::vector<DateNode> date_tree(std::span<const std::pair<std::string, std::int64_t>> days);

// Each folder placed under the longest root it lies in (levels split at "/"), or as a top-level
// node of its own; every level sorted by Unicode lower-case name, stably.
std::vector<FolderNode> folder_tree(std::span<const std::string> roots,
                                    std::span<const std::pair<std::string, std::int64_t>> folders);

}  // namespace tree

}  // namespace vantorel::catalog
