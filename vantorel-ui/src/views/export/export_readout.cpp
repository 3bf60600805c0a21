/*
 * Turns the estimated size of an exported file and its pixel dimensions into short display texts,
 * and draws one key and value line of a readout. The text functions depend on nothing but their
 * arguments, while readout_row paints at the current ImGui cursor and so needs an open window.
 */
#include "vantorel/ui/views/export/export_readout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

namespace vantorel::ui::views::export_readout {

namespace {

using theme::TextStyle;

constexpr std::uint64_t kKilobyte = 1024;
constexpr std::uint64_t kMegabyte = 1024 * 1024;

}  // namespace

std::string size_text(std::uint64_t width, std::uint64_t height) { return fmt::format("{} \u00D7 {}", width, height); }

std::string file_size_text(std::uint64_t estimate) {
    // The sum stops at the largest 64-bit value; without this check a huge estimate would wrap
    // round to a tiny size.
    const std::uint64_t total = estimate > std::numeric_limits<std::uint64_t>::max() - kFileOverhead
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : estimate + kFileOverhead;
    // Kilobytes round up, so 1025 bytes show as 2 KB.
    if (total < kMegabyte) return fmt::format("{} KB", (total + kKilobyte - 1) / kKilobyte);
    // Tenths of a megabyte in whole numbers, so that an exact half is seen as one and goes to the
    // even tenth (std::round would take it away from zero).
    const std::uint64_t part = (total % kMegabyte) * 10;
    // For 1.25 MB the remainder is 262144, part / kMegabyte gives 2 and rest is exactly half, so
    // the even 12 stays and the text is "1.2 MB". For 1.75 MB the odd 17 goes up to 18, "1.8 MB".
    std::uint64_t tenths = total / kMegabyte * 10 + part / kMegabyte;
    const std::uint64_t rest = part % kMegabyte;
    if (rest * 2 > kMegabyte || (rest * 2 == kMegabyte && tenths % 2 == 1)) ++tenths;
    return fmt::format("{}.{} MB", tenths / 10, tenths % 10);
}

void readout_row(std::string_view key, std::string value, const theme::Palette& palette) {
    const ImVec2 key_size = theme::measure(TextStyle::Small, key);
    const ImVec2 value_size = theme::measure(TextStyle::Label, value);
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float height = std::max({ImGui::GetFrameHeight(), key_size.y, value_size.y});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const auto centred = [&](float h) { return std::round(at.y + (height - h) / 2); };
    theme::draw_text(painter, ImVec2(at.x, centred(key_size.y)), TextStyle::Small, key, palette.text_muted);
    theme::draw_text(painter, ImVec2(at.x + key_size.x + gap, centred(value_size.y)), TextStyle::Label, value,
                     palette.text);
    // Painting into the draw list does not move the cursor, so this reserves the row's space.
    ImGui::Dummy(ImVec2(key_size.x + gap + value_size.x, height));
}

}  // namespace vantorel::ui::views::export_readout
