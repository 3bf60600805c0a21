/*
 * Starts a program on a test's X server, plays pointer and key input into it through short xdotool
 * runs, and turns xwd dumps into RGBA pixels. start finds the window first, since its id goes into
 * the moves, the focusing and the captures. Pointer actions place the pointer with move_to and
 * then press wherever it stands, so that order matters. The drag variants share drag_held, and
 * destroying the value ends the program.
 */
#include "vantorel/testing/driven_window.hpp"

#include <signal.h>

#include <filesystem>
#include <thread>

#include "vantorel/testing/process.hpp"

namespace vantorel::testing {

namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kXwd = "/usr/bin/xwd";

// Most significant byte first: 00 00 00 64 gives 100. The cast through unsigned char keeps a byte
// of 0x80 or more from sign-extending into the upper bits.
std::uint32_t be32(const std::string& b, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The channel under `mask` scaled to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    // The largest value the mask can hold. For mask 0x3FF00000 the shift is 20 and top is 1023, so
    // a raw 512 becomes 512 * 255 / 1023 = 127.
    const std::uint32_t top = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / top);
}

}  // namespace

std::expected<codecs::Rgba8Image, std::string> decode_xwd(const std::string& bytes) {
    constexpr std::size_t kHeader = 100;
    if (bytes.size() < kHeader) return std::unexpected("xwd: the file is shorter than its header");
    // Header words are read big-endian whatever byte_order says; that one governs the pixels
    // alone. Word 19, the highest used, ends at byte 80, inside the length checked above.
    const auto field = [&](int i) { return be32(bytes, static_cast<std::size_t>(i) * 4); };
    const std::uint32_t header_size = field(0), version = field(1), format = field(2);
    const std::uint32_t width = field(4), height = field(5), byte_order = field(7);
    const std::uint32_t bits = field(11), line = field(12);
    const std::uint32_t red = field(14), green = field(15), blue = field(16), ncolors = field(19);
    if (version != 7 || format != 2) return std::unexpected("xwd: not a version 7 ZPixmap file");
    if (bits != 24 && bits != 32) return std::unexpected("xwd: " + std::to_string(bits) + " bits per pixel");
    const std::size_t step = bits / 8;
    // The pixels follow the header and a colour table of 12 bytes an entry. Sums are made in
    // size_t, as 32-bit products of file values could wrap and pass the size check.
    const std::size_t data = std::size_t{header_size} + std::size_t{ncolors} * 12;
    if (header_size < kHeader || std::size_t{line} < std::size_t{width} * step ||
        data + std::size_t{line} * height > bytes.size())
        return std::unexpected("xwd: the pixels are shorter than the header says");
    codecs::Rgba8Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows start line bytes apart, which may be more than width * step: 3 pixels of 24
            // bits fill 9 bytes of a 12-byte row, and the rest is padding.
            const std::size_t at = data + std::size_t{y} * line + std::size_t{x} * step;
            std::uint32_t pixel = 0;
            for (std::size_t i = 0; i < step; ++i) {
                const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
                // byte_order 0: least significant byte first.
                pixel |= byte_order == 0 ? b << (8 * i) : b << (8 * (step - 1 - i));
            }
            std::uint8_t* out = &image.pixels[(std::size_t{y} * width + x) * 4];
            out[0] = channel(pixel, red);
            out[1] = channel(pixel, green);
            out[2] = channel(pixel, blue);
            out[3] = 255;
        }
    return image;
}

std::optional<std::string> DrivenWindow::tools_missing() {
    if (!std::filesystem::exists(kXdotool)) return "no xdotool (package xdotool)";
    if (!std::filesystem::exists(kXwd)) return "no xwd (package x11-apps)";
    return std::nullopt;
}

std::expected<std::unique_ptr<DrivenWindow>, std::string> DrivenWindow::start(const Xvfb& x, const std::string& program,
                                                                             const std::vector<std::string>& args,
                                                                             const std::string& title,
                                                                             std::chrono::seconds wait) {
    if (auto why = tools_missing()) return std::unexpected(*why);
    // env replaces itself with the program, so the child's process id is the program's own and the
    // destructor's signal reaches it.
    std::vector<std::string> env_args{"-u", "WAYLAND_DISPLAY", x.display_variable(), program};
    env_args.insert(env_args.end(), args.begin(), args.end());
    auto child = codecs::process::Child::spawn("/usr/bin/env", env_args, codecs::process::Output::Discard,
                                               codecs::process::Output::Discard);
    if (!child) return std::unexpected("the program does not start: " + child.error().message());
    // Owned from here on, so that the error returns below also end the program through the
    // destructor.
    std::unique_ptr<DrivenWindow> window(new DrivenWindow(x, std::move(*child)));
    // The search with --sync has no limit of its own; timeout bounds it and exits non-zero when
    // the time runs out. A wait of 0 would switch that limit off.
    const auto found = run_process({"/usr/bin/timeout", std::to_string(wait.count()), kXdotool, "search", "--sync",
                                    "--onlyvisible", "--name", title},
                                   {window->display_});
    if (found.status != 0 || found.out.empty())
        return std::unexpected("no window named " + title + " appeared: " + found.err);
    // Several windows may match, one id a line; the first is kept.
    window->window_ = found.out.substr(0, found.out.find('\n'));
    if (auto focused = window->focus(); !focused) return std::unexpected(focused.error());
    return window;
}

DrivenWindow::~DrivenWindow() {
    // A program that has already ended gets no signal. One still running has 10 seconds after
    // SIGTERM to close before it is killed.
    if (child_.wait_for(std::chrono::milliseconds(0))) return;
    ::kill(child_.pid(), SIGTERM);
    if (!child_.wait_for(std::chrono::seconds(10))) child_.kill();
    child_.wait();
}

std::expected<void, std::string> DrivenWindow::xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), kXdotool);
    const auto r = run_process(args, {display_});
    if (r.status != 0) {
        std::string command;
        for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
        return std::unexpected(command + " failed: " + r.err);
    }
    return {};
}

std::expected<void, std::string> DrivenWindow::move_to(int x, int y) {
    // Not --sync: xdotool then waits for a motion event, which a move onto the pointer's own place
    // never gives.
    if (auto moved = xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)}); !moved)
        return moved;
    // The command can return before the program has handled the motion, so a short pause lets it
    // catch up before a press follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return {};
}

std::expected<void, std::string> DrivenWindow::click(int x, int y, int button) {
    // The click command names no window and lands wherever the pointer is, so a failed move must
    // stop it.
    if (auto moved = move_to(x, y); !moved) return moved;
    return xdotool({"click", std::to_string(button)});
}

std::expected<void, std::string> DrivenWindow::focus() const { return xdotool({"windowfocus", "--sync", window_}); }

std::expected<void, std::string> DrivenWindow::click_holding(const std::string& keys, int x, int y, int button) {
    if (auto moved = move_to(x, y); !moved) return moved;
    if (auto focused = focus(); !focused) return focused;
    if (auto down = xdotool({"keydown", keys}); !down) return down;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The result is kept instead of returned at once, so that the keys are let go even when the
    // click fails; left down, they would modify later input.
    auto clicked = xdotool({"click", std::to_string(button)});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (auto up = xdotool({"keyup", keys}); !up) return up;
    return clicked;
}

std::expected<void, std::string> DrivenWindow::click_with(int x, int y, const std::string& modifiers) {
    return click_holding(modifiers, x, y);
}

std::expected<void, std::string> DrivenWindow::double_click(int x, int y) {
    if (auto moved = move_to(x, y); !moved) return moved;
    // Both clicks come from one xdotool run, so starting a second process adds nothing to the gap
    // between them.
    return xdotool({"click", "--repeat", "2", "--delay", "150", "1"});
}

std::expected<void, std::string> DrivenWindow::drag(int from_x, int from_y, int to_x, int to_y, int steps,
                                                    int button) {
    return drag_held(from_x, from_y, to_x, to_y, steps, button, std::chrono::milliseconds(0));
}

std::expected<void, std::string> DrivenWindow::drag_and_hold(int from_x, int from_y, int to_x, int to_y, int steps,
                                                             std::chrono::milliseconds hold) {
    return drag_held(from_x, from_y, to_x, to_y, steps, 1, hold);
}

std::expected<void, std::string> DrivenWindow::grip_and_drag(int from_x, int from_y, int to_x, int to_y, int steps,
                                                             std::chrono::milliseconds hold) {
    return drag_held(from_x, from_y, to_x, to_y, steps, 1, hold, hold);
}

std::expected<void, std::string> DrivenWindow::drag_held(int from_x, int from_y, int to_x, int to_y, int steps,
                                                         int button, std::chrono::milliseconds hold,
                                                         std::chrono::milliseconds grip) {
    if (auto moved = move_to(from_x, from_y); !moved) return moved;
    if (auto down = xdotool({"mousedown", std::to_string(button)}); !down) return down;
    std::this_thread::sleep_for(grip);
    // A step lasts at least 50 ms, 30 in move_to and 20 here, so 8 steps take 400 ms or more. With
    // steps at 0 the button is released where it was pressed.
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the fractions: 10 to 20 in 8 steps gives 11, 12, 13,
        // 15, and the last step lands exactly on the target.
        const int x = from_x + (to_x - from_x) * i / steps, y = from_y + (to_y - from_y) * i / steps;
        if (auto moved = move_to(x, y); !moved) return moved;
        // A frame or so between moves, as a hand gives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(hold);
    return xdotool({"mouseup", std::to_string(button)});
}

std::expected<void, std::string> DrivenWindow::key(const std::string& keys) {
    if (auto focused = focus(); !focused) return focused;
    return xdotool({"key", keys});
}

std::expected<void, std::string> DrivenWindow::key_held(const std::string& keys, std::chrono::milliseconds hold) {
    if (auto down = xdotool({"keydown", "--window", window_, keys}); !down) return down;
    std::this_thread::sleep_for(hold);
    return xdotool({"keyup", "--window", window_, keys});
}

std::expected<void, std::string> DrivenWindow::type(const std::string& text) {
    return xdotool({"type", "--window", window_, "--delay", "20", text});
}

std::expected<codecs::Rgba8Image, std::string> DrivenWindow::capture() const {
    // Without -id xwd would wait for a click to choose a window. The dump comes through standard
    // output, and std::string can hold its zero bytes.
    const auto r = run_process({kXwd, "-silent", "-id", window_}, {display_});
    if (r.status != 0) return std::unexpected("xwd failed: " + r.err);
    return decode_xwd(r.out);
}

bool DrivenWindow::running() { return !child_.wait_for(std::chrono::milliseconds(0)); }

}  // namespace vantorel::testing
