#pragma once

// What the readers of the settings lists share: one array and nothing else in the text, and the
// file's list with a log line for a damaged file.

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record_reader.hpp"
#include "json/text_source.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/log.hpp"

namespace vantorel::json::detail {

// One array of items and only white space around it.
template <class T, class ReadItem>
Result<std::vector<T>> read_whole_list(std::string_view text, ReadItem&& read_item) {
    TextSource s(text);
    auto items = read_list<TextSource, T>(s, "a sequence", std::forward<ReadItem>(read_item));
    if (!items) return items;
    VANTOREL_TRY(s.finish());
    return items;
}

// The file's list read by `read`; a missing file gives none, a damaged one none and a log line.
template <class T, class Read>
std::vector<T> load_list(const std::filesystem::path& path, Read&& read) {
    auto text = files::read_file(path);
    if (!text) return {};
    auto items = read(*text);
    if (!items) {
        log::get("vantorel_contract::settings")
            ->warn("{} does not read ({}); it is kept aside at the next save", path.string(), items.error().text());
        return {};
    }
    return std::move(*items);
}

}  // namespace vantorel::json::detail
