#pragma once

// The Lightroom catalog conversion's side in the window: its worker's answer, the App's state of
// a conversion in flight and the texts of the result window.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vantorel/catalog/lightroom/catalog_reader.hpp"
#include "vantorel/ui/app/channel.hpp"

namespace vantorel::ui::lightroom_ui {

inline constexpr const char* kConverting = "Converting Lightroom catalog…";
inline constexpr const char* kAlreadyConverting = "A Lightroom catalog is being converted already.";
inline constexpr const char* kFailed = "The Lightroom catalog could not be converted.";

// What the conversion's worker sends: the report, or the error's text.
struct Converted {
    std::expected<catalog::LightroomImportReport, std::string> result;
};

// The App's conversion: its channel (made on first use) and when the one in flight started.
struct Conversion {
    std::optional<std::pair<Sender<Converted>, Receiver<Converted>>> channel;
    std::optional<std::chrono::steady_clock::time_point> started;  // present while one runs
};

// The result window's text of a success: the summary with what was not brought over in a
// paragraph of its own, then "Done in N ms. The .lrcat file was not changed.".
std::string success_text(const catalog::LightroomImportReport& report, std::int64_t ms);
// The conversion error as the result window says it: a plain message (the catalog's own sentence)
// alone, else the error's text.
std::string error_text(const catalog::CatalogError& error);
// The failure sentence, a blank line and the error's text.
std::string failure_text(std::string_view error);
// The text up to its first line break, a carriage return before it removed.
std::string first_line(std::string_view text);

}  // namespace vantorel::ui::lightroom_ui
