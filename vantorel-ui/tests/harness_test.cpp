// The test pieces the views' tests drive the UI with: wheel steps through the harness, and the
// window pictures that xwd writes.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/ui_harness.hpp"

namespace vantorel {
namespace {

TEST(UiHarnessScroll, WheelStepsReachTheToolkitForOneFrameAtThePointer) {
    VANTOREL_UI_HARNESS(harness, 200, 200);
    float scroll_y = -1;
    // Starts at values the test never expects, so a body that did not run cannot pass for a wheel
    // at rest.
    ImVec2 wheel{-1, -1};
    harness.set_body([&](ui::gui::Gui&) {
        wheel = ImVec2(ImGui::GetIO().MouseWheelH, ImGui::GetIO().MouseWheel);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 200));
        ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
        // A hundred rows are far taller than the 200-pixel window, which gives the list room to
        // scroll.
        for (int i = 0; i < 100; ++i) ImGui::Text("row %d", i);
        scroll_y = ImGui::GetScrollY();
        ImGui::End();
    });
    harness.move_to(ImVec2(100, 100));
    // ImGui learns the height of the contents from the frame before, so the list needs a frame
    // behind it before it can scroll.
    harness.frames(2);
    EXPECT_EQ(scroll_y, 0.0f);
    // The wheel turned towards the user (negative steps) scrolls the list down.
    harness.scroll(0, -3);
    EXPECT_EQ(wheel.y, -3.0f);
    EXPECT_EQ(wheel.x, 0.0f);
    harness.frame();
    EXPECT_EQ(wheel.y, 0.0f) << "the steps last one frame";
    const float after = scroll_y;
    EXPECT_GT(after, 0.0f);
    // With the wheel at rest the position must hold, without drifting on.
    harness.frames(3);
    EXPECT_EQ(scroll_y, after);
    harness.scroll(0, 10);
    harness.frame();
    // Ten steps up after three down overshoot the top, and the position stops at 0 instead of
    // going negative.
    EXPECT_EQ(scroll_y, 0.0f);
}

// A 3 x 2 XWD file of 32-bit pixels in the given byte order, with red, green, blue masks as a
// TrueColor X server gives them.
std::string xwd_file(bool lsb_first, std::uint32_t colormap_entries) {
    std::string out;
    // Header words are written big-endian in both variants; lsb_first affects the pixels only.
    const auto be = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
    };
    const std::string name = "win";
    // 25 fields of 4 bytes, the name and its terminator: 100 + 3 + 1 = 104.
    const std::uint32_t header = 100 + static_cast<std::uint32_t>(name.size()) + 1;
    // The row length is 12 + 4 = 16 bytes: three 4-byte pixels and 4 bytes of padding.
    const std::uint32_t fields[25] = {header, 7, 2, 24, 3, 2, 0, lsb_first ? 0u : 1u, 32, 0, 32, 32, 12 + 4,
                                      4,      0xff0000, 0xff00, 0xff, 8, 256, colormap_entries, 3, 2, 0, 0, 0};
    for (std::uint32_t f : fields) be(f);
    out += name;
    out.push_back('\0');
    // Each colour map entry takes 12 bytes. The filler is not zero, so a decoder that failed to
    // skip it would return wrong pixels.
    out.append(std::size_t{colormap_entries} * 12, '\x7f');
    const std::uint32_t pixels[2][3] = {{0xff0000, 0x00ff00, 0x0000ff}, {0x102030, 0xffffff, 0x000000}};
    for (const auto& row : pixels) {
        for (std::uint32_t p : row)
            for (int i = 0; i < 4; ++i) {
                // For 0x102030 this writes 30 20 10 00 with the low byte first and 00 10 20 30
                // otherwise.
                const int shift = lsb_first ? 8 * i : 24 - 8 * i;
                out.push_back(static_cast<char>((p >> shift) & 0xff));
            }
        out.append(4, '\0');  // the row's padding
    }
    return out;
}

TEST(DecodeXwd, TrueColorPixelsInEitherByteOrderWithTheirRowPadding) {
    for (const bool lsb : {true, false})
        for (const std::uint32_t colours : {0u, 2u}) {
            SCOPED_TRACE(::testing::Message() << (lsb ? "LSB" : "MSB") << " first, " << colours << " colours");
            auto image = testing::decode_xwd(xwd_file(lsb, colours));
            ASSERT_TRUE(image) << image.error();
            ASSERT_EQ(image->width, 3u);
            ASSERT_EQ(image->height, 2u);
            // The padding is gone and alpha is 255 throughout, though the pixels' top byte was
            // zero: 0x102030 becomes 16, 32, 48, 255.
            const std::vector<std::uint8_t> expected = {255, 0,   0,   255, 0,   255, 0,   255, 0, 0, 255, 255,
                                                        16,  32,  48,  255, 255, 255, 255, 255, 0, 0, 0,   255};
            EXPECT_EQ(image->pixels, expected);
        }
}

TEST(DecodeXwd, AFileShorterThanItsHeaderSaysIsRefused) {
    std::string file = xwd_file(true, 0);
    // 60 bytes end inside the 100 bytes of fixed fields.
    EXPECT_EQ(testing::decode_xwd(file.substr(0, 60)).error(), "xwd: the file is shorter than its header");
    // Five bytes take the last row's 4 bytes of padding and one byte of its last pixel, so real
    // pixel data is lost too.
    file.resize(file.size() - 5);
    EXPECT_EQ(testing::decode_xwd(file).error(), "xwd: the pixels are shorter than the header says");
}

}  // namespace
}  // namespace vantorel
