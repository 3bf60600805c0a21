// The Print window and the print job: the layout rules, the window driven through the harness,
// its preview's pixels, and real jobs on the headless GPU checked with the PDF readers.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ui_shots.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/clips.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/views/export/print_ui.hpp"
#include "vantorel/ui/views/export/tasks_window.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace pdf = codecs::pdf;
using ui::print_ui::Paper;
using ui::print_ui::PrintLayout;

// ---- Layout rules ----

TEST(PrintLayout, MakesTheWritersPageInPoints) {
    struct Case {
        const char* what;
        PrintLayout layout;
        std::uint64_t columns, rows;
        float width, height, margin, gap;
    };
    PrintLayout wide;
    wide.landscape = true;
    PrintLayout mm;
    // Margins and gaps are given in millimetres and become points at 72 / 25.4, so 20 mm is 56.69.
    // The 28.35 and 14.17 expected elsewhere are the defaults of 10 mm and 5 mm.
    mm.margin = 20;
    mm.gap = 0;
    mm.columns = 3;
    mm.rows = 4;
    PrintLayout negative;
    // Negative lengths are raised to 0, just as 0 columns or rows are raised to 1 below, so the
    // page always has a cell to fill.
    negative.margin = -5;
    negative.gap = -1;
    PrintLayout past;
    // Picks the paper by its index instead of its name. The expected 936 x 1368 points are 13 x 19
    // inches at 72 points each.
    past.paper = static_cast<Paper>(12);
    PrintLayout zero;
    zero.columns = 0;
    zero.rows = 0;
    PrintLayout letter;
    letter.paper = Paper::UsLetter;
    letter.landscape = true;
    const Case cases[] = {
        {"A4 tall", PrintLayout{}, 1, 1, 595.28f, 841.89f, 28.35f, 14.17f},
        {"A4 wide", wide, 1, 1, 841.89f, 595.28f, 28.35f, 14.17f},
        {"margin and gap", mm, 3, 4, 595.28f, 841.89f, 56.69f, 0},
        {"negative", negative, 1, 1, 595.28f, 841.89f, 0, 0},
        {"index 12 is the last paper", past, 1, 1, 936.0f, 1368.0f, 28.35f, 14.17f},
        {"0 columns and rows", zero, 1, 1, 595.28f, 841.89f, 28.35f, 14.17f},
        {"US Letter wide", letter, 1, 1, 792.0f, 612.0f, 28.35f, 14.17f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pdf::PdfPageLayout l = c.layout.page_layout();
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_NEAR(l.page_width, c.width, 0.01);
        EXPECT_NEAR(l.page_height, c.height, 0.01);
        EXPECT_NEAR(l.margin, c.margin, 0.01);
        EXPECT_NEAR(l.gap, c.gap, 0.01);
        EXPECT_EQ(l.dpi, 300);
    }
    PrintLayout flags;
    flags.captions = true;
    flags.crop_marks = true;
    const pdf::PdfPageLayout l = flags.page_layout();
    EXPECT_TRUE(l.captions);
    EXPECT_TRUE(l.crop_marks);
    // The border was not asked for, so it stays off while the other two are on: the three flags
    // are passed on independently.
    EXPECT_FALSE(l.border);
    flags.thin_border = true;
    EXPECT_TRUE(flags.page_layout().border);
    EXPECT_EQ(ui::print_ui::paper_size(static_cast<Paper>(12)).name, "13 \u00D7 19 in");
}

TEST(PrintLayout, TheRenderSizeIsTheCellsLongSideAt300Dpi) {
    struct Case {
        const char* what;
        pdf::PdfPageLayout layout;
        std::uint32_t pixels;
    };
    PrintLayout single;
    PrintLayout two;
    two.columns = two.rows = 2;
    PrintLayout contact;
    contact.columns = 4;
    contact.rows = 5;
    contact.captions = true;
    PrintLayout tiny;
    // 4 x 6 inches is 288 x 432 points. Two margins of 40 mm take 227 of the width and seven gaps
    // of 30 mm would take another 595, so nothing is left for the cells and the lower limit of 64
    // pixels applies.
    tiny.paper = Paper::In4x6;
    tiny.columns = 8;
    tiny.rows = 10;
    tiny.margin = 40;
    tiny.gap = 30;
    pdf::PdfPageLayout huge = single.page_layout();
    // 3000 points less two margins is about 2943, or 12264 pixels at 300 dpi, which the upper
    // limit cuts to 8192.
    huge.page_width = huge.page_height = 3000;
    // For one A4 photo the cell's long side is 841.89 - 2 * 28.35 = 785.2 points, and 785.2 / 72 *
    // 300 gives 3272. For 2 x 2 it is (785.2 - 14.17) / 2 = 385.5 points, or 1606. The contact
    // sheet would reach 607, but its captions take part of each cell's height.
    const Case cases[] = {
        {"A4, one per page", single.page_layout(), 3272},
        {"2 x 2", two.page_layout(), 1606},
        {"4 x 5 with captions", contact.page_layout(), 548},
        {"a tiny cell", tiny.page_layout(), 64},
        {"a huge page", huge, 8192},
    };
    for (const Case& c : cases) EXPECT_EQ(pdf::print_long_side(c.layout), c.pixels) << c.what;
}

TEST(PrintLayout, SummaryNoteAndTitleTexts) {
    EXPECT_EQ(ui::print_ui::summary_text(10, 3), "10 photos \u00B7 3 pages");
    EXPECT_EQ(ui::print_ui::summary_text(1, 1), "1 photo \u00B7 1 page");
    // Zero takes the plural; only exactly one is singular.
    EXPECT_EQ(ui::print_ui::summary_text(0, 0), "0 photos \u00B7 0 pages");
    EXPECT_EQ(ui::print_ui::note_text(3272), "Edited photos at 300 dpi (up to 3272 px).");
    EXPECT_EQ(ui::print_ui::print_title(1), "Print 1 photo");
    EXPECT_EQ(ui::print_ui::print_title(3), "Print 3 photos");
    const fs::path target = ui::print_ui::print_target("/x");
    // The name depends only on the folder and the process id, so a later print from the same run
    // writes to the same path.
    EXPECT_EQ(target, fs::path("/x") / fmt::format("vantorel-print-{}.pdf", static_cast<long>(::getpid())));
}

// ---- Photos and the App ----

// A JPEG of one grey level, w x h.
void write_grey(const fs::path& path, std::uint32_t w, std::uint32_t h, float value = 0.3f) {
    std::vector<float> pixels(std::size_t{w} * h * 4, value);
    // The fill above wrote the grey into the alpha channel as well; this makes every pixel opaque
    // again.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 1;
    // A failed ASSERT in a helper returns from the helper only. The calling test goes on, but is
    // marked as failed.
    ASSERT_TRUE(codecs::export_::encode_file(path, w, h, pixels, ExportOptions(), true));
}

// The Print window of a harness found and driven by its items' places.
struct WindowProbe {
    testing::UiHarness& harness;

    explicit WindowProbe(testing::UiHarness& h) : harness(h) {}

    ImGuiWindow* window() const {
        // Window lookups work on ImGui's current context, so the harness's own is made current
        // first. The result is null until the window has been drawn once, and the other helpers
        // dereference it, so run some frames before using them.
        ImGui::SetCurrentContext(harness.gui().context());
        return ImGui::FindWindowByName(ui::print_ui::kPrintWindow);
    }
    // Where the window's content starts: the controls column's top-left.
    ImVec2 start() const { return window()->DC.CursorStartPos; }
    // Mirrors the window's layout: the controls column, the gap, then the preview at the same
    // height. The page row and the pixel checks are measured from this point.
    ImVec2 preview_area() const {
        return ImVec2(start().x + ui::print_ui::kControlsWidth + ui::print_ui::kPreviewGap, start().y);
    }

    // The middles of the window's items the pointer hovers on its way from `from` by `step`.
    std::map<ImGuiID, ImVec2> items_along(ImVec2 from, ImVec2 step, int steps) {
        // Holds the first and last pointer position that hovered each item. ImGui keeps no list of
        // item rectangles to ask for, so the places are found by sweeping the pointer across the
        // window.
        std::map<ImGuiID, std::pair<ImVec2, ImVec2>> seen;
        for (int i = 0; i < steps; ++i) {
            const ImVec2 at(from.x + step.x * i, from.y + step.y * i);
            harness.move_to(at);
            const ImGuiID id = GImGui->HoveredId;
            // An id of 0 means that nothing is hovered there, such as the spacing between two
            // items.
            if (!id) continue;
            // The first hit stores the same point twice and later hits move only the end. An item
            // hovered from y 10 to y 28 therefore gets the middle 19, accurate to about one step.
            auto [it, fresh] = seen.try_emplace(id, at, at);
            if (!fresh) it->second.second = at;
        }
        std::map<ImGuiID, ImVec2> middles;
        for (const auto& [id, span] : seen)
            middles[id] = ImVec2((span.first.x + span.second.x) / 2, (span.first.y + span.second.y) / 2);
        return middles;
    }
    // The label is hashed with the window's own id as the seed, so this matches only items drawn
    // without a further id pushed around them.
    ImGuiID id(const char* label) const { return window()->GetID(label); }

    // The controls column's items, found along its left edge and then along each row.
    std::map<ImGuiID, ImVec2> controls() {
        const ImVec2 s = start();
        // Goes 400 pixels down, 4 pixels inside the left edge, so it meets only the first item of
        // each row.
        auto column = items_along(ImVec2(s.x + 4, s.y), ImVec2(0, 2), 200);
        std::map<ImGuiID, ImVec2> all = column;
        for (const char* first : {"Tall", "Single", "##columns"}) {
            const auto it = column.find(id(first));
            // A row whose first item was not found is skipped; a later click on one of its items
            // then reports the missing label.
            if (it == column.end()) continue;
            // The sweep along the row replaces the first item's entry as well. The downward sweep
            // knew only its height, at the left edge; this one finds its middle across.
            for (const auto& [i, at] : items_along(ImVec2(s.x, it->second.y), ImVec2(3, 0), 84)) all[i] = at;
        }
        return all;
    }
    // The page row's buttons under the preview.
    std::map<ImGuiID, ImVec2> page_row() {
        const ImVec2 a = preview_area();
        // The sweep runs 14 pixels below the preview and covers 300 pixels, the preview's width.
        // With a single page there is no row there and the map lacks the page buttons.
        return items_along(ImVec2(a.x, a.y + ui::print_ui::kPreviewHeight + 14), ImVec2(3, 0), 100);
    }
    // The button row's buttons under everything.
    std::map<ImGuiID, ImVec2> buttons() {
        harness.frames(2);  // an auto-sized window settles to a changed content
        const ImVec2 s = start();
        ImGuiWindow* w = window();
        const float bottom = w->Pos.y + w->Size.y;
        // Measured up from the window's bottom edge, because the height of the content above the
        // buttons changes with the layout. A short downward sweep finds the row, and a sweep
        // across finds each button in it.
        auto column = items_along(ImVec2(s.x + 4, bottom - 30), ImVec2(0, 2), 10);
        std::map<ImGuiID, ImVec2> all;
        for (const auto& [i, at] : column)
            for (const auto& [j, b] : items_along(ImVec2(s.x, at.y), ImVec2(4, 0), 80)) all[j] = b;
        return all;
    }
    void click(const std::map<ImGuiID, ImVec2>& items, const char* label) {
        const auto it = items.find(id(label));
        ASSERT_NE(it, items.end()) << label << " not found";
        harness.click(it->second);
        // One more frame, so that the view has been drawn with whatever the click changed before
        // the test looks at it.
        harness.frame();
    }
};

// An App over the photos the test writes, its frames running App::ui_frame in the Merge view
// (whose panels stay empty: no thumbnail is asked for but the Print window's).
struct Printing : WindowProbe {
    Library lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> app;

    explicit Printing(testing::UiHarness& h) : WindowProbe(h) {
        auto o = lib.options();
        o.view = ui::ViewMode::Merge;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        // The body keeps a pointer to this object, so frames may be run only while it lives.
        harness.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
    }

    // The files imported in order; their ids appended.
    void add(const std::vector<fs::path>& files) {
        std::vector<fs::path> paths;
        // Resolves links and relative parts, and throws if the file is missing, so the photos have
        // to be written before they are added.
        for (const fs::path& f : files) paths.push_back(fs::canonical(f));
        auto report = catalog::import::import_files(app->catalog, paths);
        ASSERT_TRUE(report);
        ids.insert(ids.end(), report->added.begin(), report->added.end());
        // The import writes to the catalog only; the App's own photo list, which the print job
        // needs, has to be loaded again.
        app->reload_photos();
    }
    // `count` grey photos of w x h named p0.jpg, p1.jpg, …
    void add_greys(std::size_t count, std::uint32_t w = 64, std::uint32_t h = 48) {
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < count; ++i) {
            files.push_back(lib.photos / fmt::format("p{}.jpg", i));
            write_grey(files.back(), w, h);
        }
        add(files);
    }
    // Selects the photos and opens the Print window as Cmd+P does.
    void open_print(std::span<const std::int64_t> photos) {
        // The selection is a set, so the order and any duplicates in the given ids are lost here.
        // It also replaces an earlier selection, so only these photos are printed.
        app->selection = std::set<std::int64_t>(photos.begin(), photos.end());
        app->open_print();
        harness.frames(3);  // a window appears placed once its size is known
    }
    void save_recipe(std::int64_t id, const Recipe& recipe) { ASSERT_TRUE(app->catalog.save_recipe(id, recipe)); }

    // Frames until every task has finished (at most 120 s); false when one still runs.
    bool finish() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            // A frame is run before each check, so the App can take in what the workers have done.
            // With no task running, this returns true after one frame.
            harness.frame();
            if (ui::export_queue::running_tasks(app->tasks) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::vector<std::string> log_of(std::size_t task = 0) const {
        const auto& t = app->tasks.at(task);
        // The job's worker may still be adding entries, so they are copied out under the log's
        // lock.
        std::lock_guard lock(t.log->mutex);
        std::vector<std::string> lines;
        for (const auto& [name, message] : t.log->entries) lines.push_back(name + ": " + message);
        return lines;
    }

};

// The view alone in the harness over thumbnails the test puts in.
struct Preview : WindowProbe {
    Library lib;
    std::unique_ptr<ui::App> app;  // for the fonts
    // The layout and the page are handed to the view, which changes them in place when a control
    // is clicked. Tests can therefore both set them and read them back.
    PrintLayout layout;
    std::uint32_t page = 0;
    std::vector<ui::PrintListEntry> items;
    ui::ThumbCache thumbs;
    // Replaced by each drawn frame, so it describes the latest one only.
    ui::print_ui::PrintFrame frame;
    ImVec2 area;

    explicit Preview(testing::UiHarness& h) : WindowProbe(h) {
        auto made = make_app(harness, lib.options());
        EXPECT_TRUE(made);
        app = std::move(*made);
        harness.set_body([this](ui::gui::Gui& gui) {
            const auto palette = ui::theme::apply_theme(gui.context(), true);
            frame = ui::print_ui::print_window_view(layout, page, items, thumbs, palette);
            // Looked up after the view has drawn, since the window does not exist before its first
            // frame.
            ImGuiWindow* w = ImGui::FindWindowByName(ui::print_ui::kPrintWindow);
            area = ImVec2(w->DC.CursorStartPos.x + ui::print_ui::kControlsWidth + ui::print_ui::kPreviewGap,
                          w->DC.CursorStartPos.y);
        });
    }
    // The page as drawn: its top-left and the scale.
    ui::print_ui::PagePlacement placed() const {
        const auto l = layout.page_layout();
        return ui::print_ui::place_page(area, l.page_width, l.page_height);
    }
    ImVec2 point(float x, float y) const {
        const auto at = placed();
        // Turns page points into screen pixels. An A4 page 330 pixels tall has a scale of 0.392,
        // so 100 points from its left edge lie 39.2 pixels from at.min.x.
        return ImVec2(at.min.x + x * at.scale, at.min.y + y * at.scale);
    }
    testing::Pixel pixel(ImVec2 p) { return harness.pixel(std::uint32_t(p.x), std::uint32_t(p.y)); }
};

bool has(const std::map<ImGuiID, ImVec2>& items, ImGuiID id) { return items.contains(id); }

// ---- The window ----

TEST(PrintWindow, CountsPhotosAndPagesAndKeepsThePageWithinThem) {
    VANTOREL_UI_HARNESS(harness, 1000, 760);
    Preview v(harness);
    for (std::int64_t id = 1; id <= 10; ++id) v.items.push_back({fmt::format("p{}.jpg", id), id, 1.5f});
    harness.frames(3);  // a window appears placed once its size is known
    ASSERT_TRUE(v.window());
    EXPECT_EQ(v.frame.face.summary, "10 photos \u00B7 10 pages");
    EXPECT_EQ(v.frame.face.note, "Edited photos at 300 dpi (up to 3272 px).");
    EXPECT_TRUE(v.frame.face.print_buttons);

    // The controls stay where they are, so this map serves all later clicks in the column. The
    // page row comes and goes with the page count and is swept again when its absence matters.
    auto controls = v.controls();
    v.click(controls, "2 \u00D7 2");
    EXPECT_EQ(v.layout.columns, 2u);
    EXPECT_EQ(v.layout.rows, 2u);
    // Ten photos at four a page fill two pages and half of a third.
    EXPECT_EQ(v.frame.face.summary, "10 photos \u00B7 3 pages");
    EXPECT_EQ(v.frame.face.page_label, "Page 1 of 3");
    EXPECT_EQ(v.frame.face.note, "Edited photos at 300 dpi (up to 1606 px).");

    // "‹" stays on the first page; "›" goes on to the last and no further.
    auto row = v.page_row();
    ASSERT_TRUE(has(row, v.id("\u2039")) && has(row, v.id("\u203A")));
    v.click(row, "\u2039");
    EXPECT_EQ(v.page, 0u);
    // From the first page, three clicks give 1, 2 and 2 again: the last index is two, and the
    // third click has no effect.
    for (std::uint32_t expected : {1u, 2u, 2u}) {
        v.click(row, "\u203A");
        EXPECT_EQ(v.page, expected);
    }
    EXPECT_EQ(v.frame.face.page_label, "Page 3 of 3");
    // Only the shown page's photos are asked for.
    EXPECT_EQ(v.frame.wanted, (std::vector<std::int64_t>{9, 10}));

    // 3 x 3 leaves two pages: the preview shows the new last one.
    v.click(controls, "3 \u00D7 3");
    // Ten photos at nine a page need two pages, so index 2 no longer exists and is pulled back to
    // 1. The contact sheet fits all ten on one page and brings it to 0.
    EXPECT_EQ(v.page, 1u);
    EXPECT_EQ(v.frame.face.page_label, "Page 2 of 2");
    v.click(controls, "Contact");
    EXPECT_EQ(v.page, 0u);
    EXPECT_EQ(v.frame.face.page_label, "") << "one page has no page row";
    EXPECT_FALSE(has(v.page_row(), v.id("\u203A")));
    v.click(controls, "File name captions");
    EXPECT_TRUE(v.layout.captions);
    EXPECT_EQ(v.frame.face.note, "Edited photos at 300 dpi (up to 548 px).");
    // "Wide" and "Tall" swap the page of the layout the job gets.
    v.click(controls, "Wide");
    EXPECT_TRUE(v.layout.landscape);
    EXPECT_GT(v.layout.page_layout().page_width, v.layout.page_layout().page_height);
    v.click(controls, "Tall");
    EXPECT_FALSE(v.layout.landscape);

    // The list is shortened behind the window's back, with no click, so the counts must follow
    // from the list on the next frame alone.
    v.items.resize(1);
    harness.frame();
    EXPECT_EQ(v.frame.face.summary, "1 photo \u00B7 1 page");
    EXPECT_EQ(v.frame.face.page_label, "");
}

TEST(PrintWindow, AnEmptyListShowsOneWhitePageAndOnlyCancel) {
    VANTOREL_UI_HARNESS(harness, 1000, 760);
    Preview v(harness);
    harness.frames(3);
    ASSERT_TRUE(v.window());
    EXPECT_EQ(v.frame.face.summary, "0 photos \u00B7 0 pages");
    EXPECT_EQ(v.frame.face.page_label, "");
    EXPECT_FALSE(v.frame.face.print_buttons);
    const ImVec2 a = v.preview_area();
    // The middle of the 300 x 330 preview area, which lies on the page whatever its orientation.
    EXPECT_EQ(harness.pixel(std::uint32_t(a.x + 150), std::uint32_t(a.y + 165)), (testing::Pixel{255, 255, 255, 255}));
    const auto buttons = v.buttons();
    EXPECT_TRUE(has(buttons, v.id("Cancel")));
    EXPECT_FALSE(has(buttons, v.id("Print\u2026")));
    EXPECT_FALSE(has(buttons, v.id("Save as PDF\u2026")));
    EXPECT_FALSE(has(v.page_row(), v.id("\u203A")));
    const auto it = buttons.find(v.id("Cancel"));
    ASSERT_NE(it, buttons.end());
    // Clicked through the harness, not through v.click, which would draw one more frame and
    // replace the one that holds the choice.
    harness.click(it->second);
    EXPECT_EQ(v.frame.choice, ui::print_ui::PrintChoice::Close);
}

TEST(PrintWindow, CancelClosesTheWindowAndKeepsTheListAndTheLayout) {
    VANTOREL_UI_HARNESS(harness, 1000, 760);
    Printing p(harness);
    p.add_greys(2);
    p.open_print(p.ids);
    // Set after opening, so the check below shows that closing the window keeps a change made
    // while it was open.
    p.app->print_layout.columns = 2;
    p.click(p.buttons(), "Cancel");
    EXPECT_FALSE(p.app->print_window_open);
    EXPECT_EQ(p.app->print_items.size(), 2u);
    EXPECT_EQ(p.app->print_layout.columns, 2u);
    EXPECT_TRUE(p.app->tasks.empty());
}

TEST(PrintWindow, SaveAsPdfStartsAPrintTaskWhereTheDialogSaysAndACancelKeepsTheWindow) {
    VANTOREL_UI_HARNESS(harness, 1000, 760);
    Printing p(harness);
    p.add_greys(3);
    p.open_print(p.ids);
    ui::dialogs::Scripted dialog;
    // The first answer is a cancel, which must leave the window open and start nothing. The
    // request is recorded all the same, so its kind, filter and proposed name can be compared.
    dialog.answer_cancel();
    p.click(p.buttons(), "Save as PDF\u2026");
    EXPECT_TRUE(p.app->print_window_open);
    EXPECT_TRUE(p.app->tasks.empty());
    ui::dialogs::Request asked;
    asked.kind = ui::dialogs::Kind::Save;
    asked.filter = ui::dialogs::Filter{"PDF", {"pdf"}};
    asked.proposed_name = "print.pdf";
    EXPECT_EQ(dialog.requests(), std::vector<ui::dialogs::Request>{asked});

    // The "out" folder is not created here, so the job has to make it before it can write the
    // file.
    const fs::path chosen = p.lib.dir / "out" / "sheet.pdf";
    dialog.answer_paths({chosen});
    p.click(p.buttons(), "Save as PDF\u2026");
    EXPECT_FALSE(p.app->print_window_open);
    ASSERT_EQ(p.app->tasks.size(), 1u);
    EXPECT_EQ(p.app->tasks[0].title, "Print 3 photos");
    EXPECT_EQ(p.app->tasks[0].total, 3u);
    EXPECT_TRUE(p.app->tasks_window_open);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.log_of(), std::vector<std::string>{});
    EXPECT_EQ(ui::export_queue::progress_text(p.app->tasks[0]), "Done \u00B7 3 / 3");
    EXPECT_TRUE(fs::is_regular_file(chosen));
}

// A stand-in "xdg-open" first on PATH that records its arguments, one a line.
struct FakeOpener {
    fs::path bin, record;
    std::string saved;
    FakeOpener(const fs::path& dir, bool present) : bin(dir / "bin"), record(dir / "opened.txt") {
        fs::create_directories(bin);
        if (present) {
            // The script writes to a ".part" file and renames it at the end, so a reader polling
            // for the record sees either nothing or all the arguments.
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                           << record.string() << ".part'\nmv '" << record.string() << ".part' '"
                                           << record.string() << "'\n";
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        }
        // The search path belongs to the whole process, so the old value is kept and the
        // destructor puts it back. The object must therefore outlive the job that looks for the
        // opener.
        saved = std::getenv("PATH") ? std::getenv("PATH") : "";
        // Without one, nothing else named xdg-open can be found.
        ::setenv("PATH", (present ? bin.native() + ":" + saved : bin.native()).c_str(), 1);
    }
    ~FakeOpener() { ::setenv("PATH", saved.c_str(), 1); }
    std::optional<std::string> arguments() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // Polls for up to ten seconds, because the opener runs as a process of its own and may
            // write its record after the print task has finished.
            if (auto text = files::read_file(record)) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
};

TEST(PrintWindow, PrintOpensThePdfOfThePrivateFolderInTheViewerWithoutAShell) {
    VANTOREL_UI_HARNESS(harness, 1000, 760);
    Printing p(harness);
    p.add_greys(2);
    p.open_print(p.ids);
    {
        FakeOpener opener(p.lib.dir.path(), true);
        p.click(p.buttons(), "Print\u2026");
        EXPECT_FALSE(p.app->print_window_open);
        ASSERT_TRUE(p.finish());
        const fs::path folder = p.app->print_folder.path();
        ASSERT_FALSE(folder.empty());
        EXPECT_TRUE(files::is_private_folder(folder));
        const fs::path pdf = ui::print_ui::print_target(folder);
        EXPECT_TRUE(fs::is_regular_file(pdf));
        // Exactly one line is expected: the whole path arrived as a single argument, and no others
        // were passed.
        EXPECT_EQ(opener.arguments(), pdf.string() + "\n");
        EXPECT_EQ(p.log_of(), std::vector<std::string>{});

        // A second print writes the same name.
        p.open_print(p.ids);
        // Without this, arguments() would at once return the record of the first print, and the
        // second could pass without opening anything.
        fs::remove(opener.record);
        p.click(p.buttons(), "Print\u2026");
        ASSERT_TRUE(p.finish());
        EXPECT_EQ(p.app->print_folder.path(), folder);
        EXPECT_EQ(opener.arguments(), pdf.string() + "\n");
    }
    {
        // An empty folder is now the whole search path, so the opener cannot be found. The PDF is
        // still written, and the failure appears as one line naming it.
        FakeOpener none(p.lib.dir / "none", false);
        p.open_print(p.ids);
        p.click(p.buttons(), "Print\u2026");
        ASSERT_TRUE(p.finish());
        const fs::path pdf = ui::print_ui::print_target(p.app->print_folder.path());
        // Finished tasks stay in the list, so this third print has index 2.
        EXPECT_EQ(p.log_of(2), std::vector<std::string>{pdf.string() + ": No such file or directory"});
    }
}

// ---- The preview's pixels ----

// The first pixel at or after v whose whole square lies at or after v.
std::uint32_t px_at(float v) { return static_cast<std::uint32_t>(std::ceil(v)); }
// The last pixel whose whole square lies before v.
std::uint32_t px_before(float v) { return static_cast<std::uint32_t>(std::floor(v)) - 1; }


// A 60 x 40 thumbnail of the quadrants: red, green / blue, light grey.
std::vector<std::uint8_t> quadrant_thumbnail() {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // Picks the colour from the pixel's half in each direction: x 40, y 10 gives 0 + 1 =
            // 1, the green one. The 60 x 40 size has the same 1.5 ratio as the listed photos, so
            // the thumbnail fills its cell's picture without distortion.
            const int q = (y < 20 ? 0 : 2) + (x < 30 ? 0 : 1);
            const std::uint8_t c[4][3] = {{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {220, 220, 220}};
            rgba.insert(rgba.end(), {c[q][0], c[q][1], c[q][2], 255});
        }
    return rgba;
}

TEST(PrintPreview, TheWhitePageIsCentredInTheAreaWithItsShadow) {
    VANTOREL_UI_HARNESS(harness, 1000, 760);
    Preview v(harness);
    const testing::Pixel white{255, 255, 255, 255};
    for (const bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "wide" : "tall");
        v.layout.landscape = landscape;
        harness.frames(2);
        // Wide fills the area's width, tall its height.
        const float s = landscape ? 300 / 841.89f : 330 / 841.89f;
        // Tall, the scale is 0.392 and the page 233.3 x 330 pixels, leaving 33.3 at each side.
        // Wide, it is 0.356 and the page 300 x 212.1, leaving 58.9 above and below.
        const float pw = (landscape ? 841.89f : 595.28f) * s, ph = (landscape ? 595.28f : 841.89f) * s;
        const float x0 = v.area.x + (300 - pw) / 2, y0 = v.area.y + (330 - ph) / 2;
        EXPECT_NEAR(v.placed().min.x, x0, 0.01);
        EXPECT_NEAR(v.placed().min.y, y0, 0.01);
        EXPECT_NEAR(v.placed().scale, s, 0.0001);
        const std::uint32_t mid_x = std::uint32_t(x0 + pw / 2), mid_y = std::uint32_t(y0 + ph / 2);
        // White from edge to edge, the window's fill outside.
        EXPECT_EQ(harness.pixel(px_at(x0), mid_y), white);
        EXPECT_EQ(harness.pixel(px_before(x0 + pw), mid_y), white);
        EXPECT_EQ(harness.pixel(mid_x, px_at(y0)), white);
        EXPECT_EQ(harness.pixel(mid_x, px_before(y0 + ph)), white);
        // Taken to the left of the page, where the shadow does not reach, and used as the
        // reference for the checks around it.
        const testing::Pixel fill = harness.pixel(px_before(x0) - 1, mid_y);
        EXPECT_NE(fill, white);
        EXPECT_EQ(harness.pixel(mid_x, px_before(y0) - 1), fill) << "nothing above the page";
        // The shadow: black at alpha 90 over the fill, 2 right and 3 down.
        const auto shade = [&](std::uint8_t v) { return std::uint8_t(std::lround(v * (255 - 90) / 255.0)); };
        const testing::Pixel shadow{shade(fill.r), shade(fill.g), shade(fill.b), 255};
        EXPECT_TRUE(harness.pixel(px_at(x0 + pw), mid_y).near(shadow, 2)) << harness.pixel(px_at(x0 + pw), mid_y);
        EXPECT_TRUE(harness.pixel(mid_x, px_at(y0 + ph)).near(shadow, 2));
        // One pixel past the shadow's computed end is skipped, since an edge at a fractional
        // position may be partly covered.
        EXPECT_EQ(harness.pixel(px_at(x0 + pw + 2) + 1, mid_y), fill);
        EXPECT_EQ(harness.pixel(mid_x, px_at(y0 + ph + 3) + 1), fill);
        EXPECT_EQ(harness.pixel(px_at(x0 + pw), px_at(y0)), fill) << "the shadow starts 3 down";
        EXPECT_TRUE(harness.pixel(px_at(x0 + pw), px_at(y0 + 3)).near(shadow, 2));
        EXPECT_EQ(harness.pixel(px_at(x0), px_at(y0 + ph)), fill) << "the shadow starts 2 right";
    }
    EXPECT_TRUE(v.frame.wanted.empty());
}

TEST(PrintPreview, CellsShowTheirThumbnailsElseGreyWithBordersAndCropMarks) {
    VANTOREL_UI_HARNESS(harness, 1000, 760);
    Preview v(harness);
    v.layout.columns = v.layout.rows = 2;
    for (std::int64_t id = 1; id <= 6; ++id) v.items.push_back({fmt::format("p{}.jpg", id), id, 1.5f});
    const auto thumbnail = quadrant_thumbnail();
    v.thumbs.arrived(1, 60, 40, thumbnail, harness.gui().textures());
    // Photo 6 is on the second page. Its thumbnail is ready, but it must show up in neither list
    // while the first page is shown.
    v.thumbs.arrived(6, 60, 40, thumbnail, harness.gui().textures());
    harness.frames(2);
    // Only the shown page's photos are asked for.
    EXPECT_EQ(v.frame.wanted, (std::vector<std::int64_t>{2, 3, 4}));
    // Photo 1 is the only one on the page with a thumbnail, so it is reported as used and the
    // other three as still wanted.
    EXPECT_EQ(v.frame.touched, std::vector<std::int64_t>{1});
    // The places come from the PDF's own cell function, indexed by page and then cell, so the
    // preview is held to the geometry of the printed page.
    const auto cells = pdf::cell_rects(v.layout.page_layout(), {1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f}, 6);
    const auto quarter = [&](const pdf::PrintCell& c, float fx, float fy) {
        return v.point(c.image_x + c.image_width * fx, c.image_top + c.image_height * fy);
    };
    const std::uint8_t colours[4][3] = {{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {220, 220, 220}};
    const float at[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(v.pixel(quarter(cells[0][0], at[q][0], at[q][1])).near({colours[q][0], colours[q][1], colours[q][2], 255}, 3))
            << q << ": " << v.pixel(quarter(cells[0][0], at[q][0], at[q][1]));
    // Stretched over the picture rectangle: its corners hold the corner quadrants' colours.
    EXPECT_TRUE(v.pixel(v.point(cells[0][0].image_x + 1, cells[0][0].image_top + 1)).near({200, 40, 40, 255}, 3));
    const pdf::PrintCell& grey = cells[0][1];
    EXPECT_EQ(v.pixel(quarter(grey, 0.5f, 0.5f)), (testing::Pixel{200, 200, 200, 255}));
    EXPECT_EQ(v.pixel(quarter(grey, 0.02f, 0.5f)), (testing::Pixel{200, 200, 200, 255}));

    // The thin border: a dark line along the picture's edges; none before.
    const auto darkest_across = [&](float x, float y) {
        int darkest = 255;
        // The thin line may fall on either side of a pixel boundary, so three rows are sampled and
        // the darkest counts.
        for (int d = -1; d <= 1; ++d) darkest = std::min<int>(darkest, v.pixel(ImVec2(x, y + d)).g);
        return darkest;
    };
    const ImVec2 top_mid = v.point(grey.image_x + grey.image_width / 2, grey.image_top);
    // Without a border the samples are the grey 200 or the white page, so nothing falls below 195;
    // the line has to bring it under 140.
    EXPECT_GE(darkest_across(top_mid.x, top_mid.y + 0.5f), 195);
    v.layout.thin_border = true;
    harness.frames(1);
    EXPECT_LT(darkest_across(top_mid.x, top_mid.y + 0.5f), 140);

    // Crop marks, one grey picture on 4 x 6 in for a larger preview: eight short lines on the
    // extensions of the edges, from 1 mm to 4 mm outside the corners.
    v.layout = PrintLayout{};
    v.layout.paper = Paper::In4x6;
    v.layout.crop_marks = true;
    // One photo per page now, so index 1 shows photo 2, which has no thumbnail and is drawn as
    // plain grey.
    v.page = 1;
    harness.frames(2);
    const pdf::PrintCell one = pdf::cell_rects(v.layout.page_layout(), {1.5f, 1.5f}, 2)[1][0];
    const float l = one.image_x, t = one.image_top, r = l + one.image_width, b = t + one.image_height;
    // Points in a millimetre, 72 / 25.4, since the cell rectangles are in points.
    const float mm = 2.8346457f;
    struct Mark {
        float x, y, dx, dy;  // the corner, and the way out along the edge's extension
    };
    const Mark marks[8] = {{l, t, -1, 0}, {l, b, -1, 0}, {r, t, 1, 0}, {r, b, 1, 0},
                           {l, t, 0, -1}, {r, t, 0, -1}, {l, b, 0, 1}, {r, b, 0, 1}};
    // The darkest green across the line, one pixel to either side of it.
    const auto darkest = [&](ImVec2 at, const Mark& m) {
        int d = 255;
        // Swapping dx and dy steps at right angles to the mark: for a horizontal one, dx is 1 or
        // -1 and the samples move up and down.
        for (int k = -1; k <= 1; ++k) d = std::min<int>(d, v.pixel(ImVec2(at.x + k * m.dy, at.y + k * m.dx)).g);
        return d;
    };
    for (const Mark& m : marks) {
        SCOPED_TRACE(::testing::Message() << "the mark at " << m.x << "," << m.y << " going " << m.dx << "," << m.dy);
        const auto along = [&](float out_mm, float aside = 0) {
            return v.point(m.x + m.dx * out_mm * mm + m.dy * aside, m.y + m.dy * out_mm * mm + m.dx * aside);
        };
        // Both distances lie inside the 1 to 4 mm the mark covers. At 5.5 mm the line must have
        // ended, and 3 mm to its side the paper must be plain white.
        EXPECT_LT(darkest(along(1.6f), m), 150);
        EXPECT_LT(darkest(along(3.6f), m), 150);
        EXPECT_EQ(darkest(along(5.5f), m), 255) << "it ends 4 mm out";
        EXPECT_EQ(darkest(along(2.5f, 3 * mm), m), 255) << "it lies on the edge's extension";
    }
    testing::keep_shot(harness, "print_preview_marks");
}

// ---- The job ----

// The images of a PDF as pdfimages lists them: width and height of each.
std::vector<std::pair<int, int>> pdf_images(const fs::path& file) {
    const auto r = testing::run_process({"/usr/bin/pdfimages", "-list", file.string()});
    std::vector<std::pair<int, int>> sizes;
    std::istringstream lines(r.out);
    std::string line;
    // The listing starts with two heading lines, which are read and dropped.
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        int page = 0, num = 0, w = 0, h = 0;
        std::string type;
        // Only the leading columns of a row are needed: page, number, type, width and height. The
        // rest of the line is ignored.
        f >> page >> num >> type >> w >> h;
        sizes.emplace_back(w, h);
    }
    return sizes;
}

bool have_pdf_tools() { return fs::exists("/usr/bin/pdfimages") && fs::exists("/usr/bin/qpdf") && fs::exists("/usr/bin/pdfinfo"); }

// The mean green of the n-th image of the PDF, extracted as its JPEG.
double image_mean(const fs::path& file, int n, const fs::path& dir) {
    const fs::path prefix = dir / fmt::format("img{}", n);
    // The tool numbers the extracted files from 000 in document order, which is why n counts from
    // 0. Only the first nine pages are looked at.
    const auto r = testing::run_process({"/usr/bin/pdfimages", "-j", "-f", "1", "-l", "9", file.string(), prefix.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    auto picture = codecs::decode_still(fs::path(prefix.string() + fmt::format("-{:03}.jpg", n)));
    EXPECT_TRUE(picture);
    // No mean can be negative, so -1 makes the caller's comparison fail too.
    if (!picture) return -1;
    const auto rgba = picture->to_rgba8();
    double sum = 0;
    // Starts at 1 and steps by 4 to read only green; dividing by a quarter of the bytes gives the
    // mean per pixel.
    for (std::size_t i = 1; i < rgba.size(); i += 4) sum += rgba[i];
    return sum / double(rgba.size() / 4);
}

TEST(PrintJob, PhotosAreDevelopedAtTheirCellsSizeIntoOnePageThatReadsBack) {
    if (!have_pdf_tools()) GTEST_SKIP() << "poppler-utils or qpdf missing";
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Printing p(harness);
    // Large, smaller than its cell, and large again with exposure +1; then one cropped to half its width.
    write_grey(p.lib.photos / "large.jpg", 2400, 1600);
    write_grey(p.lib.photos / "small.jpg", 600, 400);
    write_grey(p.lib.photos / "bright.jpg", 2400, 1600);
    write_grey(p.lib.photos / "crop.jpg", 2400, 1600);
    p.add({p.lib.photos / "large.jpg", p.lib.photos / "small.jpg", p.lib.photos / "bright.jpg"});
    Recipe bright;
    bright.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 1.0}})));
    // Saved after the import, which is what gives the photo its id, and before the job starts.
    p.save_recipe(p.ids[2], bright);
    p.app->print_layout.columns = p.app->print_layout.rows = 2;
    p.open_print(p.ids);
    const fs::path out = p.lib.dir / "out" / "sheet.pdf";
    ui::print_ui::spawn_print_job(*p.app, out, false);
    ASSERT_EQ(p.app->tasks.size(), 1u);
    EXPECT_EQ(p.app->tasks[0].title, "Print 3 photos");
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.log_of(), std::vector<std::string>{});
    EXPECT_EQ(p.app->tasks[0].done->load(), 3u);
    const auto check = testing::run_process({"/usr/bin/qpdf", "--check", out.string()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const auto info = testing::run_process({"/usr/bin/pdfinfo", out.string()});
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +1\n"))) << info.out;
    // The 2 x 2 cells allow 1606 pixels: 2400 x 1600 shrinks to 1606 x 1071, while 600 x 400 is
    // smaller than that and is not enlarged.
    EXPECT_EQ(pdf_images(out), (std::vector<std::pair<int, int>>{{1606, 1071}, {600, 400}, {1606, 1071}}));
    // The recipe's exposure reached its picture: +1 EV doubles the linear light.
    const double plain = image_mean(out, 0, p.lib.dir.path()), brighter = image_mean(out, 2, p.lib.dir.path());
    // The two sRGB curves, from an 8-bit value to linear light and back. Exposure works on linear
    // light, so doubling has to be done there: linear 0.3 encodes to about 149, and 0.6 to about
    // 203, not 298.
    const auto linear = [](double v) { v /= 255; return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const auto encoded = [](double l) { return 255 * (l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055); };
    EXPECT_NEAR(brighter, encoded(2 * linear(plain)), 3) << plain;

    // Cropped to half its width and printed wide on its own: sized from the cropped picture.
    p.add({p.lib.photos / "crop.jpg"});
    Recipe cropped;
    cropped.geometry.crop = {0, 0, 0.5f, 1};
    p.save_recipe(p.ids[3], cropped);
    p.app->print_layout.landscape = true;
    p.open_print(std::span(p.ids).last(1));
    const fs::path wide = p.lib.dir / "out" / "wide.pdf";
    ui::print_ui::spawn_print_job(*p.app, wide, false);
    ASSERT_TRUE(p.finish());
    // Half of 2400 pixels leaves 1200 x 1600, whose long side is within the limit and so is not
    // scaled. Taking the size from the uncropped photo would have given other numbers.
    EXPECT_EQ(pdf_images(wide), (std::vector<std::pair<int, int>>{{1200, 1600}}));
    EXPECT_TRUE(std::regex_search(testing::run_process({"/usr/bin/pdfinfo", wide.string()}).out,
                                  std::regex("Page size: +841.89 x 595.28 pts")));
}

TEST(PrintJob, AVideoPrintsItsFrameAtTheDefaultStillTime) {
    if (!have_pdf_tools()) GTEST_SKIP() << "poppler-utils or qpdf missing";
    if (!testing::ffmpeg_program() || !testing::ffprobe_program()) GTEST_SKIP() << "ffmpeg is not installed";
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Printing p(harness);
    const fs::path clip = p.lib.photos / "clip.mp4";
    // Returns an error text, so the empty string means the clip was made. Two seconds at ten
    // frames a second give enough different frames for a wrong moment to matter.
    ASSERT_EQ(testing::make_clip(clip, {"testsrc=size=64x48:rate=10", 2.0}), "");
    p.add({clip});
    p.open_print(p.ids);
    const fs::path out = p.lib.dir / "clip.pdf";
    ui::print_ui::spawn_print_job(*p.app, out, false);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.log_of(), std::vector<std::string>{});
    EXPECT_EQ(pdf_images(out), (std::vector<std::pair<int, int>>{{64, 48}}));
    // The default still frame, not another moment of the moving test pattern.
    auto frame = codecs::open_picture(clip);
    ASSERT_TRUE(frame);
    const auto rgba = frame->to_rgba8();
    double sum = 0;
    for (std::size_t i = 1; i < rgba.size(); i += 4) sum += rgba[i];
    // Only the mean green is compared, with room for 6 levels, because the printed frame has been
    // through JPEG once more.
    EXPECT_NEAR(image_mean(out, 0, p.lib.dir.path()), sum / double(rgba.size() / 4), 6);
}

TEST(PrintJob, FailedPhotosAreOneLineEachAndLeftOut) {
    if (!have_pdf_tools()) GTEST_SKIP() << "poppler-utils or qpdf missing";
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Printing p(harness);
    p.add_greys(3);
    p.open_print(p.ids);
    // Removed after the import and the opening of the window, so the job still lists the photo and
    // meets the missing file itself.
    fs::remove(p.lib.photos / "p1.jpg");
    const fs::path out = p.lib.dir / "sheet.pdf";
    ui::print_ui::spawn_print_job(*p.app, out, false);
    ASSERT_TRUE(p.finish());
    const auto lines = p.log_of();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check;
    // the system's own wording after it is left open.
    EXPECT_EQ(lines[0].rfind("p1.jpg: io error: ", 0), 0u) << lines[0];
    EXPECT_EQ(pdf_images(out).size(), 2u);
    // Failed photos count as done too: the counter reaches 3 although the PDF holds two pictures.
    EXPECT_EQ(p.app->tasks[0].done->load(), 3u);

    // Every photo failing: no PDF, a line each.
    for (const char* name : {"p0.jpg", "p2.jpg"}) fs::remove(p.lib.photos / name);
    const fs::path none = p.lib.dir / "none.pdf";
    ui::print_ui::spawn_print_job(*p.app, none, false);
    ASSERT_TRUE(p.finish());
    // The second job of this test, with its own log, so the line from the first job is not counted
    // again.
    EXPECT_EQ(p.log_of(1).size(), 3u);
    EXPECT_FALSE(fs::exists(none));

    // Edits that cannot be read: that photo is one line and is not printed.
    write_grey(p.lib.photos / "p0.jpg", 64, 48);
    write_grey(p.lib.photos / "p2.jpg", 64, 48);
    // Bytes where the recipe's text belongs: the row cannot be read.
    testing::exec_sql(p.lib.catalog,
                      "INSERT OR REPLACE INTO recipe(photo, json) VALUES (" + std::to_string(p.ids[0]) + ", X'7B7D')");
    const fs::path unread = p.lib.dir / "unread.pdf";
    ui::print_ui::spawn_print_job(*p.app, unread, false);
    ASSERT_TRUE(p.finish());
    const auto unread_lines = p.log_of(2);
    ASSERT_EQ(unread_lines.size(), 2u);  // p0's edits, p1's file still gone
    EXPECT_EQ(unread_lines[0].rfind("p0.jpg: The edits of p0.jpg could not be read: ", 0), 0u) << unread_lines[0];
    // Photo p2 is the only one with both a file and readable edits. The photo with unreadable
    // edits is left out, not printed unedited.
    EXPECT_EQ(pdf_images(unread).size(), 1u);

    // A target inside a regular file: one line naming the path, nothing else written.
    std::ofstream(p.lib.dir / "file") << "x";
    // Its parent is a regular file, so no folder can be made there. The photos are handled first,
    // which puts the PDF's line last in the log.
    const fs::path blocked = p.lib.dir / "file" / "sheet.pdf";
    ui::print_ui::spawn_print_job(*p.app, blocked, false);
    ASSERT_TRUE(p.finish());
    const auto blocked_lines = p.log_of(3);
    ASSERT_EQ(blocked_lines.size(), 3u);  // p0's edits and p1's file, then the PDF
    EXPECT_EQ(blocked_lines[2].rfind(blocked.string() + ": io error: ", 0), 0u) << blocked_lines[2];
}

TEST(PrintJob, ACancelEndsTheTaskWithoutAPdf) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Printing p(harness);
    // Ten larger photos take the job long enough that the cancel can arrive while some are still
    // to be done.
    p.add_greys(10, 1600, 1200);
    p.open_print(p.ids);
    const fs::path out = p.lib.dir / "cancelled.pdf";
    ui::print_ui::spawn_print_job(*p.app, out, false);
    ASSERT_EQ(p.app->tasks.size(), 1u);
    const auto& task = p.app->tasks[0];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Only the shared counter is watched, without running frames, so the cancel can follow as soon
    // as two photos are done. The time limit keeps a stuck job from hanging the test.
    while (task.done->load() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    task.cancel->store(true);
    ASSERT_TRUE(p.finish());
    // Some photos must have been skipped. The progress text then says so, and the log stays empty,
    // because a cancel is not an error.
    EXPECT_LT(task.done->load(), 10u);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(ui::export_queue::progress_text(task).rfind("Cancelled \u00B7 ", 0), 0u);
    EXPECT_EQ(p.log_of(), std::vector<std::string>{});
}

TEST(PrintJob, NothingStartsWithoutAListedPhotoOrAnEngine) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Printing p(harness);
    p.add_greys(1);
    // An empty selection gives an empty print list, the first of three reasons for not starting a
    // task.
    p.open_print({});
    ui::print_ui::spawn_print_job(*p.app, p.lib.dir / "a.pdf", false);
    EXPECT_TRUE(p.app->tasks.empty());
    p.open_print(p.ids);
    p.app->photos.clear();  // no longer listed
    ui::print_ui::spawn_print_job(*p.app, p.lib.dir / "a.pdf", false);
    EXPECT_TRUE(p.app->tasks.empty());
    // The photo is listed again, so in the last check the missing engine is the only thing left
    // that can stop the job.
    p.app->reload_photos();
    p.app->engine.reset();
    ui::print_ui::spawn_print_job(*p.app, p.lib.dir / "a.pdf", false);
    EXPECT_TRUE(p.app->tasks.empty());
}

// ---- The frame for a person to look at ----

TEST(PrintWindow, FourPhotosInTwoByTwoForBothThemes) {
    VANTOREL_UI_HARNESS(harness, 1000, 760);
    Printing p(harness);
    std::vector<fs::path> files;
    for (const char* name : {"north.jpg", "east.jpg", "south.jpg", "west.jpg"}) {
        files.push_back(p.lib.photos / name);
        testing::write_quadrants(files.back());
    }
    p.add(files);
    p.app->print_layout.columns = p.app->print_layout.rows = 2;
    p.app->print_layout.captions = true;
    p.app->print_layout.crop_marks = true;
    p.open_print(p.ids);
    // The thumbnails arrive.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Frames are needed while waiting, since the App takes in finished thumbnails as it draws.
    while (p.app->thumb_cache.textures.size() < 4 && std::chrono::steady_clock::now() < end) {
        harness.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(p.app->thumb_cache.textures.size(), 4u);
    harness.frames(2);
    // All four pictures have a ratio of 1.5. The cells are computed with the captions and marks
    // switched on, because captions make the pictures smaller.
    const auto cells = pdf::cell_rects(p.app->print_layout.page_layout(), {1.5f, 1.5f, 1.5f, 1.5f}, 4);
    const ImVec2 a = p.preview_area();
    const auto placed = ui::print_ui::place_page(a, 595.28f, 841.89f);
    for (const auto& c : cells[0]) {
        const ImVec2 red(placed.min.x + (c.image_x + c.image_width * 0.25f) * placed.scale,
                         placed.min.y + (c.image_top + c.image_height * 0.25f) * placed.scale);
        // A quarter of the way in from the top left is the middle of the red quadrant. These
        // colours went through a file and the App's own thumbnailing, so 12 levels of difference
        // are allowed.
        EXPECT_TRUE(harness.pixel(std::uint32_t(red.x), std::uint32_t(red.y)).near({200, 40, 40, 255}, 12))
            << harness.pixel(std::uint32_t(red.x), std::uint32_t(red.y));
    }
    testing::keep_shot(harness, "print_window_dark");
    p.app->dark = false;
    // The theme is applied while drawing, so new frames have to be run before the second picture
    // is kept.
    harness.frames(2);
    testing::keep_shot(harness, "print_window_light");
}

}  // namespace
}  // namespace vantorel::ui_test
