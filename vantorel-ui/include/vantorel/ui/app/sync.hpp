#pragma once

// Moving edits between photos, and the selection that a click with Shift or the command key makes.

#include <cstdint>
#include <optional>
#include <set>
#include <span>

namespace vantorel::ui::sync {

// The selection after a click on `clicked`, from `selection` (never changed) and the grid order:
// - Shift with the anchor and the clicked photo both in the order: the run between them, both
//   included, added to the selection with command held, else alone;
// - Shift without such a run and without command: the selection plus the clicked photo;
// - command (no run): the clicked photo toggled;
// - neither: the clicked photo alone.
std::set<std::int64_t> extend_selection(std::span<const std::int64_t> order, const std::set<std::int64_t>& selection,
                                        std::optional<std::int64_t> anchor, std::int64_t clicked, bool command,
                                        bool shift);

}  // namespace vantorel::ui::sync
