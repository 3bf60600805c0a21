#include "vantorel/ui/app/sync.hpp"

#include <algorithm>
#include <utility>

namespace vantorel::ui::sync {

std::set<std::int64_t> extend_selection(std::span<const std::int64_t> order, const std::set<std::int64_t>& selection,
                                        std::optional<std::int64_t> anchor, std::int64_t clicked, bool command,
                                        bool shift) {
    if (shift && anchor) {
        auto from = std::ranges::find(order, *anchor);
        auto to = std::ranges::find(order, clicked);
        if (from != order.end() && to != order.end()) {
            if (to < from) std::swap(from, to);
            std::set<std::int64_t> out = command ? selection : std::set<std::int64_t>{};
            out.insert(from, to + 1);
            return out;
        }
    }
    if (!shift && !command) return {clicked};
    std::set<std::int64_t> out = selection;
    if (shift && !command) out.insert(clicked);
    else if (!out.erase(clicked)) out.insert(clicked);
    return out;
}

}  // namespace vantorel::ui::sync
