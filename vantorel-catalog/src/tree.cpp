/*
 * Turns flat lists of days and folders with photo counts into trees for display. date_tree builds
 * year, month and day levels in a single pass and relies on equal years and months being adjacent
 * in its input. folder_tree hangs each folder below the longest root that contains it, creates the
 * folders in between, and sorts each level by name at the end. In both trees a node's count
 * includes the counts of everything below it.
 */
#include "vantorel/catalog/tree.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "vantorel/catalog/utf8.hpp"

namespace vantorel::catalog::tree {
namespace {

constexpr std::array<std::string_view, 12> kMonths{"January", "February", "March",     "April",   "May",      "June",
                                                   "July",    "August",   "September", "October", "November", "December"};

// Whether byte `i` starts a character (or is the end): not a UTF-8 continuation byte.
bool on_boundary(std::string_view text, std::size_t i) {
    return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

// An unsigned decimal number filling the text, a leading "+" allowed.
std::optional<unsigned> parse_unsigned(std::string_view text) {
    // std::from_chars accepts no plus sign, so one is removed here; a second sign, an overflow or
    // any leftover character gives nullopt.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Keeps the index inside kMonths whatever the text held: 0 maps to January and 13 or more to
// December.
std::size_t month_index(unsigned month) { return month == 0 ? 0 : std::min<unsigned>(month, 12) - 1; }

template <class Node>
Node& last_or_new(std::vector<Node>& nodes, std::string_view key, std::string_view label) {
    // Only the last node is compared, so a key that returns after a different one starts a second
    // node. The push may also move the nodes, which ends the life of references taken from this
    // vector earlier.
    if (nodes.empty() || nodes.back().key != key) nodes.push_back(Node{std::string(key), std::string(label), {}, 0});
    return nodes.back();
}

std::string_view without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

// The text after the last "/" once trailing ones are stripped, or `whole` when that is empty.
std::string last_part(std::string_view text, std::string_view whole) {
    const std::string_view stripped = without_trailing_slashes(text);
    const std::size_t slash = stripped.rfind('/');
    const std::string_view part = slash == std::string_view::npos ? stripped : stripped.substr(slash + 1);
    return std::string(part.empty() ? whole : part);
}

FolderNode& child_or_new(std::vector<FolderNode>& nodes, std::string path, std::string_view name) {
    // Compares whole paths, so folders with the same name under different parents stay apart.
    auto it = std::find_if(nodes.begin(), nodes.end(), [&](const FolderNode& n) { return n.path == path; });
    if (it != nodes.end()) return *it;
    return nodes.emplace_back(FolderNode{std::move(path), std::string(name), {}, 0});
}

// Unicode lower case, then bytes; stable, so equal names keep the order they were made in.
void sort_by_name(std::vector<FolderNode>& nodes) {
    std::vector<std::pair<std::string, FolderNode>> keyed;
    keyed.reserve(nodes.size());
    for (FolderNode& node : nodes) {
        // Children are sorted before their parent is moved into the keyed list, so they travel
        // with it already in order.
        sort_by_name(node.children);
        std::string key = unicode_lower(node.name);
        keyed.emplace_back(std::move(key), std::move(node));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = std::move(keyed[i].second);
}

}  // namespace

std::vector<DateNode> date_tree(std::span<const std::pair<std::string, std::int64_t>> days) {
    std::vector<DateNode> years;
    for (const auto& [text, count] : days) {
        const std::string_view day = text;
        // The cuts at bytes 4, 5 and 7 must not split a character. A day that fails this is left
        // out of the tree and its count is added nowhere.
        if (day.size() < 7 || !on_boundary(day, 4) || !on_boundary(day, 5) || !on_boundary(day, 7)) continue;
        const std::string_view year_text = day.substr(0, 4);
        DateNode& year = last_or_new(years, year_text, year_text);
        // Days of one year add up here: "2024-03-09" with 4 photos adds 4 to "2024" and to
        // "2024-03" and becomes the leaf "Mar 9".
        year.count += count;

        const std::string_view month_digits = day.substr(5, 2);
        const std::string_view month_name = kMonths[month_index(parse_unsigned(month_digits).value_or(0))];
        const std::string month_key = std::string(year_text) + '-' + std::string(month_digits);
        DateNode& month = last_or_new(year.children, month_key, month_name);
        month.count += count;

        std::optional<unsigned> day_number;
        if (day.size() >= 10 && on_boundary(day, 8) && on_boundary(day, 10)) day_number = parse_unsigned(day.substr(8, 2));
        // A day part that is missing or not a number is shown as 1, so "2024-03" is labelled "Mar
        // 1".
        const std::string label = std::string(month_name.substr(0, 3)) + ' ' + std::to_string(day_number.value_or(1));
        month.children.push_back(DateNode{text, label, {}, count});
    }
    return years;
}

std::vector<FolderNode> folder_tree(std::span<const std::string> roots,
                                    std::span<const std::pair<std::string, std::int64_t>> folders) {
    std::vector<FolderNode> top;
    for (const auto& [folder, count] : folders) {
        const std::string_view text = folder;
        // The longest root the folder lies in; the later one of equal length.
        std::optional<std::size_t> chosen;
        std::string_view root;
        for (std::size_t i = 0; i < roots.size(); ++i) {
            // A root "/" is stripped to an empty string. It then contains each path that starts
            // with a slash, and last_part falls back to `whole` to name it "/".
            const std::string_view stripped = without_trailing_slashes(roots[i]);
            // The slash after the root is required so that "/photos2" does not count as lying in
            // "/photos".
            const bool inside = text == stripped || (text.starts_with(stripped) && text.size() > stripped.size() &&
                                                     text[stripped.size()] == '/');
            if (inside && (!chosen || stripped.size() >= root.size())) {
                chosen = i;
                root = stripped;
            }
        }
        // A folder outside every root is its own root, named by its last part.
        const std::string_view whole = chosen ? std::string_view(roots[*chosen]) : text;
        if (!chosen) root = text;

        // The pointer stays good while the path is walked, because each step adds to the children
        // of the current node and not to the vector that holds it.
        FolderNode* node = &child_or_new(top, std::string(root), last_part(root, whole));
        node->count += count;
        std::string_view rest = text.substr(root.size());
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view piece = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            // The text after the root starts with a slash, which yields an empty first piece;
            // doubled and trailing slashes yield empty pieces too.
            if (piece.empty()) continue;
            node = &child_or_new(node->children, node->path + '/' + std::string(piece), piece);
            // With "/p/a" at 2 and "/p/a/b" at 3, both "/p" and "/p/a" end at 5 and "/p/a/b" at 3.
            node->count += count;
        }
    }
    sort_by_name(top);
    return top;
}

}  // namespace vantorel::catalog::tree
