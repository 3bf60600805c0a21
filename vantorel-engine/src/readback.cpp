/*
 * Brings textures back from the GPU to the CPU as raw bytes, floats, block maxima or single rows.
 * Whole-picture reads go through `read_rows`, which copies to a buffer, blocks until it is mapped
 * and passes each row to a sink. `RowBands` instead keeps two bands of rows mapped and loads
 * others on demand, and `TargetRows8` wraps it for callers that cannot handle an error.
 * `red_blocks` and `RedBlocks::rects` turn a plane into the rectangles where its red channel
 * exceeds a limit.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "half.hpp"
#include "shaders.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/row_bands.hpp"

namespace vantorel::engine {

namespace {

using RowSink = std::function<void(std::uint32_t row, const std::byte* bytes)>;

// Copies the target into a readback buffer, waits for the queue and the mapping, and hands each
// row's unpadded bytes to `sink` (rows in parallel). Counts the copy in `copies` where given.
std::expected<void, EngineError> read_rows(gpu::Device& device, gpu::Queue& queue, const RenderTarget& target,
                                           std::uint32_t bytes_per_pixel, const RowSink& sink,
                                           std::uint64_t* copies = nullptr, std::optional<TextureRegion> region = {}) {
    // A texel size other than the format's would copy nothing and hand back zeros.
    if (bytes_per_pixel != gpu::texel_size(target.format))
        return std::unexpected(EngineError::readback_format(
            fmt::format("{} bytes per pixel for a {} texture", bytes_per_pixel, gpu::format_name(target.format))));
    // An invalid texture copies nothing: there is no readback to map.
    if (!target.texture.valid()) return std::unexpected(EngineError::buffer_map());
    const TextureRegion r = region.value_or(TextureRegion{0, 0, target.width, target.height});
    // The sums are made in 64 bits so that a large x plus width cannot wrap round and pass the
    // check.
    if (region && (r.width == 0 || r.height == 0 || std::uint64_t{r.x} + r.width > target.width ||
                   std::uint64_t{r.y} + r.height > target.height))
        return std::unexpected(EngineError::buffer_map());

    // Copies need each buffer row to start on an aligned offset. With an alignment of 256, 100
    // pixels of 8 bytes take 800 bytes and are padded to 1024, and the sink must be given just the
    // first 800.
    const std::uint64_t unpadded = static_cast<std::uint64_t>(bytes_per_pixel) * r.width;
    const std::uint64_t alignment = gpu::copy_bytes_per_row_alignment;
    const std::uint64_t padded = (unpadded + alignment - 1) / alignment * alignment;
    gpu::Buffer buffer = device.create_buffer(
        {"vantorel-readback", padded * r.height, gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});

    gpu::CommandEncoder encoder = device.create_command_encoder("vantorel-readback");
    encoder.copy_texture_to_buffer({target.texture, 0, {r.x, r.y, 0}},
                                   {buffer, {0, static_cast<std::uint32_t>(padded), r.height}},
                                   {r.width, r.height, 1});
    queue.submit(encoder.finish());
    // Counted once submitted, so a copy whose mapping then fails is still included.
    if (copies) ++*copies;

    std::optional<gpu::MapStatus> status;  // stays empty if the request is dropped unanswered
    // The callback writes to a local variable, so the blocking poll below has to come before this
    // function returns.
    buffer.map_async(gpu::MapMode::Read, 0, buffer.size(), [&status](gpu::MapStatus s) { status = s; });
    device.poll(true);
    if (!status || *status != gpu::MapStatus::Success) return std::unexpected(EngineError::buffer_map());

    const auto mapped = buffer.mapped_range(0, buffer.size());
    if (mapped.size() < padded * r.height) return std::unexpected(EngineError::buffer_map());
    // The sink runs on several threads at once and must write only to its own row's part of the
    // output. The loop ends after the last row is done, which is what allows the unmap after it.
    tbb::parallel_for(std::uint32_t{0}, r.height, [&](std::uint32_t row) { sink(row, mapped.data() + row * padded); });
    buffer.unmap();
    return {};
}

}  // namespace

namespace {

std::expected<std::vector<std::uint8_t>, EngineError> read_bytes(gpu::Device& device, gpu::Queue& queue,
                                                                 const RenderTarget& target,
                                                                 std::uint32_t bytes_per_pixel, std::uint64_t* copies) {
    const std::size_t row_bytes = std::size_t{bytes_per_pixel} * target.width;
    std::vector<std::uint8_t> pixels;
    // On a wrong texel size the vector stays empty, which is harmless because `read_rows` refuses
    // the same mismatch before it calls the sink.
    if (bytes_per_pixel == gpu::texel_size(target.format)) pixels.assign(row_bytes * target.height, 0);
    auto read = read_rows(device, queue, target, bytes_per_pixel, [&](std::uint32_t row, const std::byte* bytes) {
        std::memcpy(pixels.data() + row * row_bytes, bytes, row_bytes);
    }, copies);
    if (!read) return std::unexpected(read.error());
    return pixels;
}

}  // namespace

// Works on a given device and queue without using the engine's own, and so leaves its readback
// count alone.
std::expected<std::vector<std::uint8_t>, EngineError> Engine::read_texture(gpu::Device& device, gpu::Queue& queue,
                                                                           const RenderTarget& target,
                                                                           std::uint32_t bytes_per_pixel) {
    return read_bytes(device, queue, target, bytes_per_pixel, nullptr);
}

std::expected<std::vector<std::uint8_t>, EngineError> Engine::read_texture(const RenderTarget& target,
                                                                           std::uint32_t bytes_per_pixel) {
    return read_bytes(*device_, *queue_, target, bytes_per_pixel, &readbacks_);
}

// Returns only the region's pixels, packed without gaps, so row 0 of the result is row `region.y`
// of the target. An empty region or one that leaves the target gives an error.
std::expected<std::vector<std::uint8_t>, EngineError> Engine::read_texture(const RenderTarget& target,
                                                                           std::uint32_t bytes_per_pixel,
                                                                           const TextureRegion& region) {
    const std::size_t row_bytes = std::size_t{bytes_per_pixel} * region.width;
    std::vector<std::uint8_t> pixels(row_bytes * region.height, 0);
    auto read = read_rows(*device_, *queue_, target, bytes_per_pixel, [&](std::uint32_t row, const std::byte* bytes) {
        std::memcpy(pixels.data() + row * row_bytes, bytes, row_bytes);
    }, &readbacks_, region);
    if (!read) return std::unexpected(read.error());
    return pixels;
}

// Reduces the plane to one texel per 16 x 16 block and reads the red values back, waiting for the
// GPU. Sizes round up, so a plane 1000 wide has 63 columns, the last one partly outside. Returns
// nothing if the readback fails.
std::optional<Engine::RedBlocks> Engine::red_blocks(gpu::CommandEncoder& encoder, const RenderTarget& plane,
                                                    bool colour) {
    constexpr std::uint32_t kBlock = 16;
    RenderTarget blocks = target((plane.width + kBlock - 1) / kBlock, (plane.height + kBlock - 1) / kBlock,
                                 gpu::TextureFormat::Rgba16Float);
    PassUniforms u;
    u.flags[0] = colour ? 1.0f : 0.0f;
    run_pass(encoder, "max_red", shaders::max_red(), blocks, plane, nullptr, nullptr, nullptr, u);
    // The readback submits its own encoder, so the passes recorded so far have to be submitted
    // first or it would copy a texture not yet drawn. The caller's encoder is then replaced, so
    // that it can go on recording through the same reference.
    queue_->submit(encoder.finish());
    encoder = device_->create_command_encoder("vantorel-render");
    const auto bytes = read_texture(blocks, 8);
    RedBlocks out{blocks.width, blocks.height, {}, plane.width, plane.height};
    recycle(std::move(blocks));
    if (!bytes || bytes->size() < std::size_t{out.cols} * out.rows * 8) return std::nullopt;
    out.max.resize(std::size_t{out.cols} * out.rows);
    // Red is the first of four halves in each 8-byte texel, low byte first: bytes 0x00 and 0x3C
    // form 0x3C00, which is 1.0.
    for (std::size_t i = 0; i < out.max.size(); ++i)
        out.max[i] = float_from_half(static_cast<std::uint16_t>((*bytes)[i * 8] | ((*bytes)[i * 8 + 1] << 8)));
    return out;
}

// Marks the blocks whose maximum is strictly above `above`, grows them by `gx` and `gy` blocks on
// each side, and returns rectangles covering them in a w x h frame. The frame may differ in size
// from the plane. The result is empty when no block is marked.
std::vector<PixelRect> Engine::RedBlocks::rects(float above, std::uint32_t w, std::uint32_t h, std::int64_t gx,
                                                std::int64_t gy) const {
    const std::uint32_t mw = width, mh = height;
    const std::span<const float> block_max = this->max;
    // Size of one block in frame pixels: a plane 500 wide shown in a frame 1000 wide gives 16 *
    // 1000 / 500 = 32.
    const double bx = 16.0 * w / std::max(mw, 1u), by = 16.0 * h / std::max(mh, 1u);
    const auto cols = static_cast<std::int64_t>(this->cols), rows = static_cast<std::int64_t>(this->rows);
    // Growth is done along rows into `across`, then along columns into `marked`. Separate arrays
    // keep a cell that was only reached by growth from growing again in the same direction.
    std::vector<std::uint8_t> across(block_max.size(), 0), marked(block_max.size(), 0);
    for (std::int64_t y = 0; y < rows; ++y)
        for (std::int64_t x = 0; x < cols; ++x)
            if (block_max[static_cast<std::size_t>(y * cols + x)] > above)
                for (std::int64_t i = std::max<std::int64_t>(x - gx, 0); i <= std::min(x + gx, cols - 1); ++i)
                    across[static_cast<std::size_t>(y * cols + i)] = 1;
    for (std::int64_t y = 0; y < rows; ++y)
        for (std::int64_t x = 0; x < cols; ++x)
            if (across[static_cast<std::size_t>(y * cols + x)])
                for (std::int64_t j = std::max<std::int64_t>(y - gy, 0); j <= std::min(y + gy, rows - 1); ++j)
                    marked[static_cast<std::size_t>(j * cols + x)] = 1;
    // Clamps before the cast, as the last block can overhang: 63 blocks of 16 pixels end at 1008
    // in a frame of 1000.
    const auto px = [](double v, std::uint32_t n) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(n)));
    };
    std::vector<PixelRect> out;
    // `open` holds the half-open column runs of the band being extended, which began at row
    // `open_from`; `runs` holds those of the current row.
    std::vector<std::pair<std::int64_t, std::int64_t>> open, runs;
    std::int64_t open_from = 0;
    // Emits one rectangle per open run, ending before row `y`. Edges round outwards so no marked
    // pixel is lost, which means neighbouring rectangles can overlap by a pixel when a block is
    // not a whole number of pixels.
    const auto close = [&](std::int64_t y) {
        for (const auto& [x0, x1] : open) {
            const std::uint32_t left = px(std::floor(x0 * bx), w), right = px(std::ceil(x1 * bx), w);
            const std::uint32_t top = px(std::floor(open_from * by), h), bottom = px(std::ceil(y * by), h);
            if (right > left && bottom > top) out.push_back({left, top, right - left, bottom - top});
        }
    };
    // Goes one row past the end on purpose: that row has no runs, so it differs from any open band
    // and closes it.
    for (std::int64_t y = 0; y <= rows; ++y) {
        runs.clear();
        for (std::int64_t x = 0; y < rows && x < cols; ++x) {
            if (!marked[static_cast<std::size_t>(y * cols + x)]) continue;
            std::int64_t end = x;
            while (end < cols && marked[static_cast<std::size_t>(y * cols + end)]) ++end;
            runs.emplace_back(x, end);
            // Column `end` is unmarked or past the last one, so the loop's increment may skip it.
            x = end;
        }
        // Rows with identical runs extend the band. If rows 2 to 4 all have the run 1 to 3, they
        // become a single rectangle.
        if (runs == open) continue;
        close(y);
        open = runs;
        open_from = y;
    }
    return out;
}

// Reads a four-channel target as floats, four per pixel in row order, whichever of the three
// supported formats it has.
std::expected<std::vector<float>, EngineError> Engine::read_picture(const RenderTarget& target) {
    using gpu::TextureFormat;
    const std::size_t row_values = std::size_t{target.width} * 4;
    // The sinks capture this vector by reference while it is still empty; it gets its size after
    // the switch, before any sink runs.
    std::vector<float> values;
    RowSink sink;
    switch (target.format) {
        case TextureFormat::Rgba32Float:
            // Little-endian floats, as the machine holds them.
            sink = [&](std::uint32_t row, const std::byte* bytes) {
                std::memcpy(values.data() + row * row_values, bytes, row_values * 4);
            };
            break;
        case TextureFormat::Rgba16Float:
            // Eight bytes a pixel, each half widened to float.
            sink = [&](std::uint32_t row, const std::byte* bytes) {
                float* out = values.data() + row * row_values;
                for (std::size_t i = 0; i < row_values; ++i) {
                    std::uint16_t half = 0;
                    std::memcpy(&half, bytes + i * 2, 2);
                    out[i] = float_from_half(half);
                }
            };
            break;
        case TextureFormat::Rgba8Unorm:
            sink = [&](std::uint32_t row, const std::byte* bytes) {
                // Maps the codes 0 to 255 onto 0 to 1, so 51 becomes 0.2. No transfer curve is
                // undone.
                float* out = values.data() + row * row_values;
                for (std::size_t i = 0; i < row_values; ++i) out[i] = static_cast<float>(bytes[i]) / 255.0f;
            };
            break;
        // Single-channel formats are refused before any copy is made, as the result promises four
        // values per pixel.
        case TextureFormat::R16Float:
        case TextureFormat::R32Float:
            return std::unexpected(EngineError::readback_format(
                fmt::format("{} has no four-channel float form", gpu::format_name(target.format))));
    }
    values.assign(row_values * target.height, 0.0f);
    auto read = read_rows(*device_, *queue_, target, gpu::texel_size(target.format), sink, &readbacks_);
    if (!read) return std::unexpected(read.error());
    return values;
}

// Bands have at least 16 rows but no more than the target, so a target 10 rows high gets one band
// of 10. A constructor cannot return an error, so a refusal is kept in `refused_` and reported by
// `row`.
RowBands::RowBands(Engine& engine, const RenderTarget& target, std::uint32_t bytes_per_pixel, std::uint32_t band_rows)
    : engine_(engine), target_(target), bytes_per_pixel_(bytes_per_pixel),
      band_rows_(std::min(std::max(band_rows, 16u), std::max(target.height, 1u))) {
    if (bytes_per_pixel != gpu::texel_size(target.format)) {
        refused_ = EngineError::readback_format(
            fmt::format("{} bytes per pixel for a {} texture", bytes_per_pixel, gpu::format_name(target.format)));
        return;
    }
    if (!target.texture.valid()) {
        refused_ = EngineError::buffer_map();
        return;
    }
    const std::uint64_t unpadded = std::uint64_t{bytes_per_pixel} * target.width;
    const std::uint64_t alignment = gpu::copy_bytes_per_row_alignment;
    padded_ = (unpadded + alignment - 1) / alignment * alignment;
    // Each buffer has room for a full band and is reused for every band that falls to its slot.
    for (Slot& slot : slots_)
        slot.buffer = engine.device().create_buffer(
            {"vantorel-readback-band", padded_ * band_rows_, gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
}

RowBands::~RowBands() {
    for (Slot& slot : slots_)
        if (slot.band) slot.buffer.unmap();
}

// Replaces the slot's band with another and blocks until it is mapped. Spans handed out earlier
// from this slot are invalid from here on.
std::expected<void, EngineError> RowBands::load(Slot& slot, std::uint32_t band) {
    // A mapped buffer cannot be the target of a copy, so the old band is unmapped first. Clearing
    // `band` means that a failed mapping leaves the slot empty and a later call tries again.
    if (slot.band) slot.buffer.unmap();
    slot.band.reset();
    slot.mapped = {};
    const std::uint32_t first = band * band_rows_;
    // The last band may be short: with 100 rows in bands of 32, band 3 starts at row 96 and has 4.
    const std::uint32_t rows = std::min(band_rows_, target_.height - first);
    gpu::CommandEncoder encoder = engine_.device().create_command_encoder("vantorel-readback-band");
    encoder.copy_texture_to_buffer({target_.texture, 0, {0, first, 0}},
                                   {slot.buffer, {0, static_cast<std::uint32_t>(padded_), rows}},
                                   {target_.width, rows, 1});
    engine_.queue().submit(encoder.finish());
    ++copies_;
    std::optional<gpu::MapStatus> status;  // stays empty if the request is dropped unanswered
    const std::uint64_t size = padded_ * rows;
    slot.buffer.map_async(gpu::MapMode::Read, 0, size, [&status](gpu::MapStatus s) { status = s; });
    engine_.device().poll(true);
    if (!status || *status != gpu::MapStatus::Success) return std::unexpected(EngineError::buffer_map());
    slot.mapped = slot.buffer.mapped_range(0, size);
    // Set as soon as the buffer is mapped, because the next load and the destructor use it to
    // decide whether to unmap.
    slot.band = band;
    if (slot.mapped.size() < size) return std::unexpected(EngineError::buffer_map());
    return {};
}

// Even and odd bands use different slots, so two neighbouring bands stay mapped together and
// stepping back and forth over their border reloads nothing. With bands of 32, row 70 is row 6 of
// band 2, in slot 0. The returned span lasts until another band of the same parity is loaded.
std::expected<std::span<const std::byte>, EngineError> RowBands::row(std::uint32_t y) {
    if (refused_) return std::unexpected(*refused_);
    if (y >= target_.height) return std::unexpected(EngineError::buffer_map());
    const std::uint32_t band = y / band_rows_;
    Slot& slot = slots_[band % 2];
    if (slot.band != band) {
        if (auto loaded = load(slot, band); !loaded) return std::unexpected(loaded.error());
    }
    // Rows are a padded stride apart, but the span covers only the real pixels.
    return slot.mapped.subspan((y - band * band_rows_) * padded_, std::size_t{bytes_per_pixel_} * target_.width);
}

// The row of zeros is made up front so that `row` has something of full width to return after a
// failure. A target without 4-byte texels is refused by `bands_` and reads as zeros.
TargetRows8::TargetRows8(Engine& engine, const RenderTarget& target)
    : bands_(engine, target, 4), zeros_(std::size_t{target.width} * 4, 0) {}

// Never returns null. The first failure, a row past the end included, is kept as a message, and
// from then on every call gives zeros without trying the GPU again.
const std::uint8_t* TargetRows8::row(std::uint32_t y) {
    if (!failure_) {
        auto bytes = bands_.row(y);
        if (bytes) return reinterpret_cast<const std::uint8_t*>(bytes->data());
        failure_ = bytes.error().message();
    }
    return zeros_.data();
}

}  // namespace vantorel::engine
