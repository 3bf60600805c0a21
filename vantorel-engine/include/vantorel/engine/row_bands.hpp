#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/codecs/export/export.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

// A target's rows read back one band at a time through two small readback buffers, for a writer
// that takes rows in order: no buffer of the whole picture on either side.
class RowBands {
public:
    // Bands of `band_rows` rows (at least 16) of `target`, whose texel is `bytes_per_pixel` bytes;
    // the engine and the target outlive the reader.
    RowBands(Engine& engine, const RenderTarget& target, std::uint32_t bytes_per_pixel, std::uint32_t band_rows = 128);
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    // Row y's bytes (width * bytes_per_pixel, unpadded). They stay readable while rows of the same
    // band or the next one are asked for: asked top first, a row is kept until `band_rows` rows
    // after it have been read.
    std::expected<std::span<const std::byte>, EngineError> row(std::uint32_t y);

    // Texture-to-buffer copies made so far (one per band read).
    std::uint64_t copies() const { return copies_; }

private:
    struct Slot {
        gpu::Buffer buffer;
        std::optional<std::uint32_t> band;  // the band mapped in it
        std::span<const std::byte> mapped;
    };
    std::expected<void, EngineError> load(Slot& slot, std::uint32_t band);

    Engine& engine_;
    const RenderTarget& target_;
    std::uint32_t bytes_per_pixel_;
    std::uint32_t band_rows_;
    std::uint64_t padded_ = 0;  // bytes per row in the buffers
    std::optional<EngineError> refused_;
    std::array<Slot, 2> slots_;
    std::uint64_t copies_ = 0;
};

// An 8-bit RGBA target's rows for a writer (RowBands with 128-row bands): after a failed band,
// rows of zeros and the failure's text.
class TargetRows8 final : public codecs::export_::Rows8 {
public:
    TargetRows8(Engine& engine, const RenderTarget& target);
    const std::uint8_t* row(std::uint32_t y) override;
    std::optional<std::string> failure() const override { return failure_; }

private:
    RowBands bands_;
    std::vector<std::uint8_t> zeros_;
    std::optional<std::string> failure_;
};

}  // namespace vantorel::engine
