/*
 * Turns an AI target into its label by using the enumerator's value as an index, so the labels
 * must stay in enumerator order.
 */
#include "vantorel/contract/ai_target.hpp"

#include <array>
#include <cstddef>

namespace vantorel {

namespace {

constexpr std::array<std::string_view, 15> kLabels{
    "Distance", "Subject", "Sky", "People", "Skin", "Water", "Plants", "Buildings",
    "Vehicles", "Mountains", "Ground", "Faces", "Hair", "Eyes", "Lips"};

// Catches a differing count, not a swapped order.
static_assert(kLabels.size() == EnumNames<AiTarget>::names.size());

}  // namespace

std::span<const std::string_view> ai_target_labels() { return kLabels; }

std::string_view label_of(AiTarget target) {
    auto code = static_cast<std::size_t>(target);
    // A cast value of 15 or more gives an empty view.
    return code < kLabels.size() ? kLabels[code] : std::string_view{};
}

}  // namespace vantorel
