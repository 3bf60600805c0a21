#pragma once

// The in-memory undo list of the open photo.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui {

struct UndoStep {
    std::string label;
    Recipe recipe;  // the state after the step
};

// A base recipe and at most kMaxSteps steps; the state at position p is the base for p = 0, else
// the recipe of step p. Steps above the position are the redo tail.
class UndoList {
public:
    static constexpr std::size_t kMaxSteps = 80;

    UndoList() = default;
    explicit UndoList(Recipe base) : base_(std::move(base)) {}

    // Appends a step unless the recipe equals the current state (then nothing changes, the redo
    // tail included); a new step cuts the redo tail, and a step beyond kMaxSteps folds the oldest
    // into the base. True when a step was added.
    bool push(std::string label, const Recipe& recipe);

    const Recipe& state_at(std::size_t position) const {
        return position == 0 ? base_ : steps_.at(position - 1).recipe;
    }
    const Recipe& current() const { return state_at(position_); }
    const Recipe& base() const { return base_; }
    const std::vector<UndoStep>& steps() const { return steps_; }
    std::size_t position() const { return position_; }

    bool can_undo() const { return position_ > 0; }
    bool can_redo() const { return position_ < steps_.size(); }
    // Moves the position by one; the state then current.
    const Recipe& step_back() { return state_at(--position_); }
    const Recipe& step_forward() { return state_at(++position_); }
    // Jumps to any position up to the number of steps (a history row picked); the state then current.
    const Recipe& set_position(std::size_t position) {
        position_ = std::min(position, steps_.size());
        return state_at(position_);
    }

private:
    Recipe base_;
    std::vector<UndoStep> steps_;
    std::size_t position_ = 0;
};

}  // namespace vantorel::ui
