/*
 * Renders the UI with no window and saves a picture of it. render_ui starts a headless GPU device,
 * lays out frame after frame until the current view has been ready often enough or a limit is
 * reached, then draws the last frame into an offscreen texture. read_back copies that texture
 * through a mappable buffer into memory, and the pixels are written to the given path. Finished
 * jobs enter the app between layouts, on the same thread, so the loop has to keep running for the
 * view to fill. Failures come back as text, while running into the time or frame limit still gives
 * a picture.
 */
#include "vantorel/ui/app/headless.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>


#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/app/view_table.hpp"

namespace vantorel::ui::headless {

namespace {

constexpr const char* kTarget = "vantorel-headless-ui";
constexpr const char* kEncoder = "vantorel-headless-ui-enc";
constexpr const char* kPass = "vantorel-headless-ui-pass";
constexpr const char* kReadback = "vantorel-headless-ui-readback";
constexpr gpu::Color kClear{0.08, 0.08, 0.08, 1.0};
constexpr auto kFrameGap = std::chrono::milliseconds(16);

std::string_view map_error(gpu::MapStatus status) {
    switch (status) {
        case gpu::MapStatus::Success: return "success";
        case gpu::MapStatus::ValidationError: return "validation error";
        case gpu::MapStatus::Aborted: return "aborted";
    }
    return "unknown";
}

// The UI target's pixels, upright and without the rows' padding.
std::expected<codecs::Rgba8Image, std::string> read_back(gpu::Device& device, const gpu::Texture& target) {
    const std::uint32_t w = target.width(), h = target.height();
    const std::uint32_t padded = gui::padded_row_bytes(w);
    // The buffer size, the copy and upright_rows have to agree on the padded stride. The product
    // is widened to 64 bits first, so a large target does not wrap at 32 bits.
    gpu::Buffer buffer = device.create_buffer(
        {kReadback, std::uint64_t{padded} * h, gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
    gpu::CommandEncoder encoder = device.create_command_encoder(kEncoder);
    encoder.copy_texture_to_buffer({target, 0, {}}, {buffer, {0, padded, h}}, {w, h, 1});
    device.queue()->submit(encoder.finish());

    auto [tx, rx] = channel<gpu::MapStatus>();
    // Kept in an optional so that readback_callback can drop the sender after its first send.
    std::optional<Sender<gpu::MapStatus>> sender(std::move(tx));
    buffer.map_async(gpu::MapMode::Read, 0, buffer.size(),
                     [sender = std::move(sender)](gpu::MapStatus s) mutable { readback_callback(sender, s); });
    // try_recv does not wait, so the callback must have run by the end of this poll. If it has
    // not, the status is empty and the readback is reported as failed.
    device.poll(true);
    const std::optional<gpu::MapStatus> status = rx.try_recv();
    if (!status) return std::unexpected(std::string("readback channel closed"));
    if (*status != gpu::MapStatus::Success) return std::unexpected("buffer map failed: " + std::string(map_error(*status)));
    const auto mapped = buffer.mapped_range(0, buffer.size());
    if (mapped.size() < std::size_t{padded} * h) {
        buffer.unmap();
        return std::unexpected(std::string("mapped bytes unavailable: the mapping is shorter than the picture"));
    }
    // The rows have to be taken out before unmap, which ends the life of the mapped range.
    codecs::Rgba8Image image = gui::upright_rows(mapped, w, h, padded);
    buffer.unmap();
    return image;
}

}  // namespace

bool view_ready(const App& app) { return view_row(app.view).ready(app); }

void headless_frame(App& app, gui::Gui& gui, gui::Input input, ImVec2 display) {
    gui.begin_frame(std::move(input), display);
    app_layout(app, gui);
    gui.end_frame();
}

// Sends the first result and gives up the sender. A later call finds the optional empty and does
// nothing.
void readback_callback(std::optional<Sender<gpu::MapStatus>>& sender, gpu::MapStatus result) {
    if (!sender) return;
    (void)sender->send(result);
    sender.reset();
}

std::string debug_quoted(std::string_view text) {
    // The escapes of a JSON string: the same as a debug form's for quotes, backslashes, line
    // breaks and tabs.
    std::string out;
    json::append_string(out, text);
    return out;
}

std::expected<Capture, RenderError> render_ui(const LaunchOptions& options, const std::filesystem::path& path,
                                              std::uint32_t width, std::uint32_t height, thumb_pool::Decode thumb_decode) {
    auto engine = engine::Engine::new_headless();
    if (!engine) return std::unexpected("the headless GPU device did not start: " + engine.error().message());
    const std::shared_ptr<gpu::Device> device = engine->device_handle();
    auto gui = gui::Gui::create(device);
    if (!gui) return std::unexpected(gui.error());
    auto app = App::new_(**gui, std::move(*engine), options);
    if (!app) return std::unexpected(app.error());
    // Set before the first frame so that layout already meets the replacement; an empty function
    // leaves the pool's own decoder in place.
    if (thumb_decode) (*app)->thumb_cache.pool_options.decode = std::move(thumb_decode);

    const gpu::Texture target = gui::create_ui_target(*device, width, height, kTarget);
    const ImVec2 display(static_cast<float>(width), static_cast<float>(height));
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const auto pump = [&] {
        actions::drain_jobs(**app, **gui);
        (*app)->render_preview((*gui)->textures());
    };

    std::optional<std::uint32_t> last;
    std::uint32_t ready = 0;
    for (std::uint32_t i = 0; i < kMaxFrames; ++i) {
        // Finished jobs are taken in ahead of layout so that this frame shows them. The second
        // pump, after the frame, lets view_ready judge the newest state.
        pump();
        gui::Input input;
        input.time = elapsed();
        headless_frame(**app, **gui, std::move(input), display);
        last = i;
        pump();
        // The count is a total, not a run: a frame that is not ready does not set it back. Frames
        // before kFirstCountedFrame are laid out but not counted.
        if (view_ready(**app) && i >= kFirstCountedFrame) ++ready;
        // Tested after the frame, so even a run that is out of time has laid out one. A timeout
        // leaves the loop like success does, and the picture then shows whatever the view had
        // reached.
        if (ready >= kReadyFrames || elapsed() > kTimeLimit) break;
        std::this_thread::sleep_for(kFrameGap);
    }
    if (!last) return std::unexpected(std::string("no UI frame rendered"));
    // Taken before drawing and readback, so the reported seconds cover the frame loop alone.
    const double seconds = elapsed();

    (*gui)->draw(target, kClear, kPass);
    auto picture = read_back(*device, target);
    if (!picture) return std::unexpected(picture.error());

    std::error_code ignored;
    // A directory that cannot be made is not reported here; the save that follows then fails and
    // carries the error.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    if (auto saved = codecs::save_rgba8(path, width, height, picture->pixels); !saved)
        return std::unexpected("save PNG: " + saved.error().message());
    // The frame number is a zero-based index: after five frames it is 4.
    return Capture{*last, seconds};
}

}  // namespace vantorel::ui::headless
