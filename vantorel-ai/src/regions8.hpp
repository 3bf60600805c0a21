#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantorel::ai {

// The 8-connected groups of marked cells of a w x h grid, scanned in row-major order and
// flood-filled with a stack from each unvisited marked cell. `visit` gets each group's cell
// indices in the order they leave the stack (the seed first); returning false stops the scan.
template <class Marked, class Visit>
void for_each_region(std::size_t w, std::size_t h, Marked&& marked, Visit&& visit) {
    std::vector<std::uint8_t> seen(w * h, 0);
    std::vector<std::size_t> stack, cells;
    for (std::size_t start = 0; start < w * h; ++start) {
        if (!marked(start) || seen[start]) continue;
        seen[start] = 1;
        stack.assign(1, start);
        cells.clear();
        while (!stack.empty()) {
            const std::size_t c = stack.back();
            stack.pop_back();
            cells.push_back(c);
            const std::size_t x = c % w, y = c / w;
            for (std::size_t ny = y == 0 ? 0 : y - 1; ny <= y + 1 && ny < h; ++ny)
                for (std::size_t nx = x == 0 ? 0 : x - 1; nx <= x + 1 && nx < w; ++nx) {
                    const std::size_t q = ny * w + nx;
                    if (!seen[q] && marked(q)) {
                        seen[q] = 1;
                        stack.push_back(q);
                    }
                }
        }
        if (!visit(std::span<const std::size_t>(cells))) return;
    }
}

}  // namespace vantorel::ai
