/*
 * Drives an App inside a UI harness to check preset files being imported, looks being suggested
 * for the open photo, and the panel that lists both. The import tests write small files, queue a
 * scripted dialog answer, run the import, then compare the preset list, status_text,
 * lightroom_result and presets.json on disk. The looks tests step frames until a picture, a face
 * check or a cache entry has arrived; a finder that blocks until the test answers fixes the moment
 * a check ends. The panel test finds rows by their pixel colour and then points and clicks at
 * them.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/preset_file.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/app/preset_fit.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "vantorel/ui/views/edit/presets_panel.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace views = ui::views;
using testing::pixel_of;

// The UTF-8 bytes of the curly double quotation marks. Written as escapes, they do not depend on
// the encoding assumed for the source, and the expected messages are compared byte for byte.
constexpr std::string_view kOpen = "\xE2\x80\x9C", kClose = "\xE2\x80\x9D";

std::string quoted(std::string_view name) { return fmt::format("{}{}{}", kOpen, name, kClose); }

// Binary mode writes the bytes unchanged, zero bytes included, which the DNG test file needs. The
// stream closes on return, so the content is flushed before the import opens the file.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A light edit with the exposure given.
Recipe exposure_recipe(double exposure) {
    Recipe r;
    json::Object params = tools::default_params("light");
    // Replaces the default value if the key is there and adds it otherwise, so two of these
    // recipes differ in their parameters only by the exposure.
    params.insert_or_assign("exposure", exposure);
    r.edits.push_back(Edit::new_("light", std::move(params), r));
    return r;
}

// Uses the same writer as the exchange format itself. The tests of broken, foreign or empty files
// spell out their JSON by hand instead.
std::string vpreset(const std::vector<preset_file::Preset>& presets) { return preset_file::to_json(presets); }

// An XMP preset as Lightroom writes it, as the Lightroom reader's own tests make them.
std::string xmp_packet(std::string_view attributes) {
    // The attributes land inside the open rdf:Description tag, directly after crs:Version, so they
    // have to begin with white space, as in "\n    crs:Exposure2012=...". They can use the crs
    // prefix because it is declared on the same element.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
           "    crs:PresetType=\"Normal\"\n"
           "    crs:Version=\"15.0\"" +
           std::string(attributes) +
           ">\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>\n";
}
// The doubled braces are fmt's escape for single ones. The title goes in unescaped, so it must
// hold no quotation mark or backslash.
std::string lrtemplate(std::string_view title) {
    return fmt::format("s = {{\n\ttitle = \"{}\",\n\ttype = \"Develop\",\n\tvalue = {{\n\t\tsettings = {{\n"
                       "\t\t\tExposure2012 = 0.5,\n\t\t}},\n\t}},\n\tversion = 0,\n}}\n",
                       title);
}
std::string dng_with_xmp(std::string_view attributes) {
    // The lengths 10 and 3 keep the zero bytes. Without them the first string would end after
    // "II*" and the last would be empty. The packet therefore starts at byte 10 between bytes that
    // are not text, and a reader has to find it there.
    return std::string("II*\0\x08\0\0\0\xFF\xFE", 10) + xmp_packet(attributes) + std::string("\0\x01\x02", 3);
}

// A missing or non-numeric exposure gives -12345.0, which no expected value comes near, so the
// comparison fails instead of a null pointer being read. A recipe without edits throws from at(0).
double exposure_of(const UserPreset& p) {
    const json::Value* v = p.recipe.edits.at(0).params.find("exposure");
    return v && v->as_number() ? v->as_number()->to_f64() : -12345.0;
}

// An App over one JPEG with the dialog scripted; the import runs as the button runs it.
struct ImportApp {
    // Declared before app and files because both are initialised from it, and members are
    // initialised in the order of their declaration.
    OpenApp open;
    ui::App& app;
    fs::path files;
    ui::dialogs::Scripted dialog;

    explicit ImportApp(testing::UiHarness& h) : open(h), app(*open.app), files(open.lib.dir / "files") {
        fs::create_directories(files);
    }
    // The list is expected next to the catalog, not in the folder the imported files come from.
    fs::path presets_file() const { return open.lib.catalog.parent_path() / "presets.json"; }
    // Imports the files as the dialog gives them.
    void import(const std::vector<fs::path>& chosen) {
        // The answer has to be queued first, as the import asks the dialog during the call. The
        // dialog object is never handed to the app; it only has to be alive when the request
        // comes.
        dialog.answer_paths(chosen);
        app.import_preset_files();
    }
    // Names in list order, so comparing them checks the order of the presets as well as which ones
    // are there.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const UserPreset& p : app.user_presets()) out.push_back(p.name);
        return out;
    }
};

// ---- The import ----

TEST(PresetImport, TheKindComesFromTheExtensionInAnyCase) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    struct Case {
        const char* file;
        // True where the file must be read as the exchange format.
        bool exchange;
    };
    // Two rows follow from how std::filesystem splits names: ".vpreset" is a name with a leading
    // dot and no extension, and "f.vpreset.xmp" has only ".xmp" as its extension.
    const Case cases[] = {{"a.vpreset", true},      {"A.VPRESET", true},     {".vpreset", false},
                          {"b.xmp", false},         {"c.lrtemplate", false}, {"d.dng", false},
                          {"no-dot", false},        {"e.vPreset", true},     {"f.vpreset.xmp", false}};
    for (const Case& c : cases) {
        // The folder need not exist, so the answer has to come from the name alone.
        EXPECT_EQ(ui::is_preset_exchange_file(fs::path("/some/folder") / c.file), c.exchange) << c.file;
        // Through the import: a preset exchange text is read as one only under its own extension;
        // the Lightroom reader finds no develop settings in it.
        ImportApp a(harness);
        const fs::path path = a.files / c.file;
        // Every case writes the same valid exchange text, which leaves the extension as the only
        // cause of a different result. The App is new for each case, so its list and messages
        // start empty.
        write_file(path, vpreset({{"Look", "Mine", exposure_recipe(0.4)}}));
        a.import({path});
        if (c.exchange) {
            EXPECT_EQ(a.names(), std::vector<std::string>{"Look"}) << c.file;
            EXPECT_EQ(a.app.status_text, "Added " + quoted("Look") + " to Presets") << c.file;
            EXPECT_FALSE(a.app.lightroom_result) << c.file;
        } else {
            EXPECT_TRUE(a.names().empty()) << c.file;
            EXPECT_EQ(a.app.lightroom_result, "This file has no Lightroom Develop settings.") << c.file;
        }
    }
}

TEST(PresetImport, TheDialogAsksForPresetFilesAndACancelOrAFailureChangesNoList) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    ImportApp a(harness);
    // A marker: if it is still there after the cancel, the cancel wrote no status text.
    a.app.status_text = "before";
    a.dialog.answer_cancel();
    a.app.import_preset_files();
    ASSERT_EQ(a.dialog.requests().size(), 1u);
    const ui::dialogs::Request asked = a.dialog.requests()[0];
    EXPECT_EQ(asked.kind, ui::dialogs::Kind::Files);
    EXPECT_EQ(asked.filter, (ui::dialogs::Filter{"Preset", {"vpreset", "xmp", "lrtemplate", "dng"}}));
    EXPECT_EQ(a.app.status_text, "before");
    EXPECT_FALSE(a.app.lightroom_result);
    EXPECT_FALSE(fs::exists(a.presets_file())) << "nothing written";
    // Unlike a cancel, a dialog that fails says so in the status text. The list stays empty in
    // both cases.
    a.dialog.answer_failure();
    a.app.import_preset_files();
    EXPECT_EQ(a.app.status_text, ui::dialogs::kDialogFailed);
    EXPECT_TRUE(a.app.user_presets().empty());
}

TEST(PresetImport, SeveralFilesAddTheirPresetsInOrderAndABrokenFileIsReportedByName) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    ImportApp a(harness);
    // Put straight into the list without a save. It reaches the disk only because the import saves
    // the whole list, which the comparison with load_user_presets shows.
    a.app.user_presets().push_back(UserPreset::from_recipe("Kept", "My presets", exposure_recipe(0.1)));
    const fs::path two = a.files / "two.vpreset", broken = a.files / "broken.vpreset";
    // The spaces round B check that a name is trimmed: both the list and the status text below
    // expect plain "B".
    write_file(two, vpreset({{"A", "Holiday", exposure_recipe(0.2)}, {"  B  ", "", exposure_recipe(0.3)}}));
    // The text stops inside the presets array, so the file fails as a whole, while the presets of
    // the file before it are still added.
    write_file(broken, "{\"format\": \"vantorel-preset\", \"presets\": [");
    a.import({two, broken});
    EXPECT_EQ(a.names(), (std::vector<std::string>{"Kept", "A", "B"}));
    EXPECT_EQ(a.app.status_text, fmt::format("Added {}, {} to Presets", quoted("A"), quoted("B")));
    EXPECT_EQ(a.app.lightroom_result, fmt::format("{}: {}", broken.string(), preset_file::kNotAPreset));
    // The groups become the categories ("My presets" where the file gave an empty one).
    EXPECT_EQ(a.app.user_presets()[1].category, "Holiday");
    EXPECT_EQ(a.app.user_presets()[2].category, "My presets");
    // Only the first four categories are compared, and what follows them is left open. The range
    // must hold at least four for begin() + 4 to be valid.
    const auto categories = views::preset_categories(a.app.user_presets());
    EXPECT_EQ(std::vector<std::string_view>(categories.begin(), categories.begin() + 4),
              (std::vector<std::string_view>{"All", "Favorites", "My presets", "Holiday"}));
    EXPECT_NEAR(exposure_of(a.app.user_presets()[2]), 0.3, 1e-12);
    // On disk as in memory, through a temporary file that is gone.
    EXPECT_EQ(load_user_presets(a.presets_file()), a.app.user_presets());
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(a.presets_file().parent_path())) beside.push_back(e.path().filename());
    std::ranges::sort(beside);
    // Searches for the name as a part, not as a whole: a leftover whose name extends
    // "presets.json" would count as well and make the number two.
    EXPECT_EQ(std::ranges::count_if(beside, [](const std::string& n) { return n.find("presets.json") != std::string::npos; }),
              1)
        << fmt::format("{}", fmt::join(beside, ", "));

    // The same file again: its presets once more, with new ids.
    const std::string first_a = a.app.user_presets()[1].id;
    // The import grows the list and may move its elements, so the id compared below was copied out
    // before this call.
    a.import({two});
    ASSERT_EQ(a.names(), (std::vector<std::string>{"Kept", "A", "B", "A", "B"}));
    EXPECT_NE(a.app.user_presets()[3].id, first_a);
    std::vector<std::string> ids;
    for (const UserPreset& p : a.app.user_presets()) ids.push_back(p.id);
    std::ranges::sort(ids);
    // unique returns the range of surplus elements at the end, which is empty only if no
    // neighbours were equal. The sort before it brings equal ids together; without it a repeated
    // id could go unseen.
    EXPECT_EQ(std::ranges::unique(ids).begin(), ids.end()) << "every id once";
    EXPECT_EQ(a.app.lightroom_result, fmt::format("{}: {}", broken.string(), preset_file::kNotAPreset))
        << "the earlier result text is replaced only by errors";
}

TEST(PresetImport, EveryFailureGivesItsLineAndNothingAddedLeavesTheStatus) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    ImportApp a(harness);
    const fs::path missing = a.files / "missing.vpreset", newer = a.files / "newer.vpreset",
                   foreign = a.files / "photo.vpreset", folder = a.files / "folder.vpreset",
                   bytes = a.files / "bytes.vpreset", empty = a.files / "empty.vpreset",
                   plain = a.files / "Plain.xmp", none = a.files / "none.lrtemplate";
    write_file(newer, "{\"format\": \"vantorel-preset\", \"version\": 2, \"presets\": []}");
    write_file(foreign, "{\"format\": \"other\", \"presets\": []}");
    // A folder with the right extension passes the check by name and fails only when it is read.
    fs::create_directories(folder);
    // The byte 0xFF cannot occur in UTF-8, so the file fails on its encoding although the JSON
    // around it is well formed.
    write_file(bytes, "{\"format\": \"vantorel-preset\", \"presets\": [\"\xFF\"]}");
    write_file(empty, "{\"format\": \"vantorel-preset\", \"presets\": []}");
    // An exposure of 0 is readable but changes nothing. This leads to the "no adjustments"
    // message, which names the preset "Plain" after its file.
    write_file(plain, xmp_packet("\n    crs:Exposure2012=\"0\""));
    // The value table has no settings table inside, so no develop settings are found.
    write_file(none, "s = { title = 'None', value = { } }");
    a.app.status_text = "before";
    a.import({missing, newer, foreign, folder, bytes, empty, plain, none});
    EXPECT_TRUE(a.app.user_presets().empty());
    EXPECT_EQ(a.app.status_text, "before");
    // Eight files give seven lines, in the order they were chosen. The file with an empty presets
    // array is valid and adds neither a preset nor a line.
    const std::vector<std::string> lines = {
        missing.string() + ": No such file or directory",
        fmt::format("{}: {}", newer.string(), preset_file::kNewerVersion),
        fmt::format("{}: {}", foreign.string(), preset_file::kNotAPreset),
        folder.string() + ": Is a directory",
        bytes.string() + ": the file is not UTF-8 text",
        quoted("Plain") + " has no adjustments Vantorel can use.",
        "This file has no Lightroom Develop settings.",
    };
    EXPECT_EQ(a.app.lightroom_result, fmt::format("{}", fmt::join(lines, "\n\n")));
    // With nothing added there is no save either, so the list file is not even created.
    EXPECT_FALSE(fs::exists(a.presets_file()));
}

TEST(PresetImport, LightroomPresetsGoToImportedWithWhatWasNotBroughtOverListedOnceInOrder) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    ImportApp a(harness);
    const fs::path look = a.files / "Look.xmp", lens = a.files / "Lens.dng", soft = a.files / "Soft.lrtemplate",
                   own = a.files / "own.vpreset";
    write_file(look, xmp_packet("\n    crs:Exposure2012=\"+0.50\" crs:RGBTable=\"abc\" crs:LensProfileEnable=\"1\""));
    write_file(lens, dng_with_xmp("\n    crs:Exposure2012=\"0.25\" crs:LensProfileEnable=\"1\""));
    write_file(soft, lrtemplate("Soft look"));
    write_file(own, vpreset({{"Own", "Trips", exposure_recipe(0.1)}}));
    // The exchange file stands between the others on purpose of the check: the list must follow
    // the chosen order and not group the presets by the reader that made them.
    a.import({look, lens, own, soft});
    ASSERT_EQ(a.names(), (std::vector<std::string>{"Look", "Lens", "Own", "Soft look"}));
    for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(a.app.user_presets()[i].category, ui::kImportedCategory);
    EXPECT_EQ(a.app.user_presets()[2].category, "Trips");
    EXPECT_NEAR(exposure_of(a.app.user_presets()[1]), 0.25, 1e-12);
    // The lens profile is left out of two files and named once. Look.xmp has RGBTable before
    // LensProfileEnable, yet the lens profile is listed first, so the order does not follow the
    // attributes in the file.
    EXPECT_EQ(a.app.status_text, fmt::format("Added {}, {}, {}, {} to Presets (not brought over: lens profile, look profile)",
                                             quoted("Look"), quoted("Lens"), quoted("Own"), quoted("Soft look")));
    EXPECT_FALSE(a.app.lightroom_result);
    EXPECT_EQ(load_user_presets(a.presets_file()), a.app.user_presets());
}

TEST(PresetImport, AnEntryIsCleanedOfResultsMaskIdsAndValuesBeyondItsRangeAndItsNameStaysAName) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    ImportApp a(harness);
    // A light edit far beyond its range with a mask, an erase edit with its result picture, and a
    // name that reads like a path.
    Recipe odd;
    Edit light_edit = Edit::new_("light", tools::default_params("light"), odd);
    light_edit.params.insert_or_assign("exposure", 99.0);
    light_edit.params.insert_or_assign("contrast", -1000.0);
    MaskNode node;
    // A recognisable id, so that the check further down can tell that the import gave the node
    // another one.
    node.id = "nfeed";
    node.name = "Linear";
    node.shape = MaskShape{MaskShape::Linear{{0.5f, 0.1f}, {0.5f, 0.9f}}};
    light_edit.mask = Mask{{node}};
    odd.edits.push_back(std::move(light_edit));
    json::Object erase_params;
    erase_params.insert_or_assign("result", std::string("erase-result.png"));
    odd.edits.push_back(Edit::new_("erase", std::move(erase_params), odd));
    const std::string text = vpreset({{"../../outside", "Odd", odd}});
    const fs::path file = a.files / "odd.vpreset";
    write_file(file, text);
    // The same text is also read directly, without the import. Comparing the two results shows
    // which changes the import makes and which values the reader passes on as they are.
    auto read = preset_file::from_json(text);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 1u);
    a.import({file});
    ASSERT_EQ(a.app.user_presets().size(), 1u) << a.app.lightroom_result.value_or("");
    const UserPreset& p = a.app.user_presets()[0];
    EXPECT_EQ(p.name, "../../outside");
    EXPECT_EQ(p.category, "Odd");
    ASSERT_EQ(p.recipe.edits.size(), (*read)[0].recipe.edits.size());
    const Edit& light = p.recipe.edits.at(0);
    // The expected values come from the tool's own limits instead of fixed numbers, so a changed
    // range does not break the test. The comparisons with 99 and -1000 then make sure that the
    // limits really took effect.
    const json::Object limited = tools::clamp_params("light", (*read)[0].recipe.edits[0].params);
    const auto number = [](const json::Value* v) { return v && v->as_number() ? v->as_number()->to_f64() : -12345.0; };
    EXPECT_EQ(number(light.params.find("exposure")), number(limited.find("exposure")));
    EXPECT_LT(number(light.params.find("exposure")), 99.0);
    // A contrast that went missing would read as -12345.0 and fail here too.
    EXPECT_GT(number(light.params.find("contrast")), -1000.0);
    EXPECT_EQ(number((*read)[0].recipe.edits[0].params.find("exposure")), 99.0) << "the reader clamps nothing";
    EXPECT_EQ(light.params.size(), (*read)[0].recipe.edits[0].params.size()) << "the entry's keys, no others";
    ASSERT_TRUE(light.mask);
    ASSERT_EQ(light.mask->nodes.size(), (*read)[0].recipe.edits[0].mask->nodes.size());
    EXPECT_NE(light.mask->nodes.at(0).id, "nfeed");
    ASSERT_EQ(p.recipe.edits.size(), 2u);
    const json::Value* result = p.recipe.edits[1].params.find("result");
    ASSERT_NE(result, nullptr);
    // The key stays in the entry and its text is emptied. A value of another type shows up as
    // "<not text>" instead of being read through a null pointer.
    EXPECT_EQ(result->as_string() ? *result->as_string() : "<not text>", "");
    EXPECT_EQ(*(*read)[0].recipe.edits[1].params.find("result")->as_string(), "erase-result.png");
    // Nothing but the preset list was written beside the catalog, and nothing above it.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(a.presets_file().parent_path())) beside.push_back(e.path().filename());
    // The prefix lets through the side files SQLite may keep next to its database. The preset list
    // must match exactly, so a leftover temporary file fails the test.
    for (const std::string& n : beside) EXPECT_TRUE(n.starts_with("catalog.sqlite") || n == "presets.json") << n;
    // Looked for at two levels, since where "../../outside" would lead depends on the folder it is
    // joined to.
    EXPECT_FALSE(fs::exists(a.open.lib.dir / "outside"));
    EXPECT_FALSE(fs::exists(a.open.lib.dir.path().parent_path() / "outside"));
}

TEST(PresetImport, AFailedSaveIsReportedAndThePresetsStayInTheList) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    ImportApp a(harness);
    const fs::path one = a.files / "one.vpreset";
    write_file(one, vpreset({{"One", "Mine", exposure_recipe(0.2)}}));
    // A folder where the list goes that cannot be kept aside while the names it would take are
    // taken (root writes into any folder, so no mode can refuse it).
    a.app.user_presets();
    // A folder in place of the file: a rename cannot put a regular file over a directory, and the
    // entry inside keeps the folder from being removed as an empty one.
    fs::create_directories(a.presets_file() / "in-the-way");
    const std::time_t now = std::time(nullptr);
    // The name for a list kept aside carries the UTC time to the second, so each second needs its
    // own blocker. The loop takes 21 names, from one second before now to 19 seconds after it; the
    // import has to run within that time.
    for (std::time_t t = now - 1; t < now + 20; ++t) {
        std::tm utc{};
        ::gmtime_r(&t, &utc);
        fs::path taken = a.presets_file();
        // On a path, += extends the file name without a separator, so the result is a neighbour of
        // presets.json and not an entry in it. tm_year counts from 1900 and tm_mon from 0: 124 and
        // 2 become "202403".
        taken += fmt::format(".damaged-{:04}{:02}{:02}T{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        // The inner folder matters: on POSIX a directory may be renamed over an empty one, but not
        // over one that has entries.
        fs::create_directories(taken / "taken");
    }
    a.import({one});
    EXPECT_EQ(a.names(), std::vector<std::string>{"One"});
    // The preset counts as added although the save failed. The save error goes to
    // lightroom_result, so it does not overwrite this line.
    EXPECT_EQ(a.app.status_text, "Added " + quoted("One") + " to Presets");
    ASSERT_TRUE(a.app.lightroom_result);
    EXPECT_TRUE(a.app.lightroom_result->starts_with("Presets could not be saved: ")) << *a.app.lightroom_result;
    // A save failing alone shows in the status text.
    EXPECT_FALSE(a.app.save_user_presets());
    EXPECT_TRUE(a.app.status_text.starts_with("Presets could not be saved: ")) << a.app.status_text;
}

// ---- The suggested looks ----

// A finder that waits until the test answers each of its calls in turn (at most ten seconds).
struct HeldFinder {
    // Guards answers and calls, which the finder's thread and the test's thread both use.
    std::mutex mutex;
    std::condition_variable changed;
    // Matched by call number and not by photo: the first answer given belongs to call 0 whichever
    // photo that was. Answers may also be given before their call is made.
    std::vector<bool> answers;  // the answer of call i, once given
    int calls = 0;

    // Pass the shared_ptr that owns this object. The lambda keeps a copy, so the mutex and the
    // answers outlive the test body if a check is still running when it ends. The call blocks
    // while the test goes on running frames, so it must not run on the frame thread.
    ui::FaceFinder finder(std::shared_ptr<HeldFinder> self) {
        return [self](const ai::AiContext&, const codecs::Picture&, bool)
                   -> std::expected<std::vector<catalog::FaceRecord>, ai::AiError> {
            std::unique_lock lock(self->mutex);
            // The number is claimed under the lock, so no two calls share one. Call 0 waits until
            // there is one answer, call 1 until there are two.
            const std::size_t mine = static_cast<std::size_t>(self->calls++);
            self->changed.notify_all();
            self->changed.wait_for(lock, std::chrono::seconds(10), [&] { return self->answers.size() > mine; });
            // A call that timed out has no answer at its index, so the size is checked before the
            // vector is read. A timeout and an answer of false both give an empty list, not an
            // error.
            if (self->answers.size() <= mine || !self->answers[mine]) return std::vector<catalog::FaceRecord>{};
            return std::vector<catalog::FaceRecord>{catalog::FaceRecord{{0.3f, 0.3f, 0.2f, 0.2f}, {}}};
        };
    }
    void answer(bool faces) {
        std::lock_guard lock(mutex);
        answers.push_back(faces);
        // Wakes every waiting call, since several may wait for different numbers. Those whose
        // answer is not there yet go back to waiting.
        changed.notify_all();
    }
    int calls_made() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// The Edit view over two JPEGs with the Presets tab shown: every frame asks for the looks.
struct LooksApp {
    Framed framed;
    ui::App& app;
    testing::UiHarness& harness;

    explicit LooksApp(testing::UiHarness& h) : framed(h, ui::ViewMode::Edit), app(*framed.app), harness(h) {
        app.edit.left_tab = 2;
    }
    // Frames until the open photo's small copy is made and its picture shown.
    bool shown(std::int64_t photo) {
        // Gives up after 600 frames. The sleeps alone add up to three seconds (600 times 5 ms),
        // which leaves the background work time to finish.
        for (int i = 0; i < 600; ++i) {
            harness.frame();
            // All of this must hold after the same frame. Right after a switch the copy and the
            // texture may still be the earlier photo's, so the photo ids are compared and
            // preview_dirty must be off; the pixels being there is not enough.
            if (app.shown_picture && app.shown_picture->first == photo && !app.preview_copies.preview_pixels.empty() &&
                app.display_texture && app.display_texture->photo == photo && !app.preview_dirty)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The looks the small copy suggests with and without faces.
    std::vector<std::string> expected(bool faces) const {
        // Works the looks out from the very pixels the app holds, past its cache and its face
        // check, so a difference points to those and not to the measuring.
        const auto& c = app.preview_copies;
        auto stats = ui::preset_fit::measure(c.preview_pixels, c.preview_width, c.preview_height);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(stats);
        return stats ? ui::preset_fit::suggest(*stats, faces, 3) : std::vector<std::string>{};
    }
    // Frames until `done` holds (five seconds at most).
    template <class Done>
    bool frames_until(Done done) {
        // Measured on the steady clock, which changes to the system time do not move. The
        // condition is asked only after a frame has run, so it always sees the state that frame
        // left.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            harness.frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The face state has to match too: an entry made while the check was pending does not count as
    // one made with its answer.
    bool cached(std::int64_t photo, ui::FaceState faces) const {
        return app.looks.cache && app.looks.cache->photo == photo && app.looks.cache->faces == faces;
    }
};

TEST(SuggestedLooks, FirstAsWithoutFacesThenWorkedOutAgainWithThePortraitLooksFirst) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    LooksApp a(harness);
    auto held = std::make_shared<HeldFinder>();
    // Set before the first frame, since the frames run by shown() may already start the check.
    a.app.looks.find_faces = held->finder(held);
    const std::int64_t photo = a.framed.ids[0];
    ASSERT_TRUE(a.shown(photo));
    // Waits for the call to begin, not to end. The finder is now blocked, so the state stays
    // Pending for as long as the test needs.
    ASSERT_TRUE(a.frames_until([&] { return held->calls_made() == 1; }));
    a.harness.frames(3);
    EXPECT_TRUE(a.cached(photo, ui::FaceState::Pending));
    const auto without = a.expected(false), with = a.expected(true);
    ASSERT_EQ(without.size(), 3u);
    EXPECT_EQ(a.app.suggested_looks(), without);
    // The counter tells a cached result from an equal one worked out again, which comparing the
    // looks could not.
    const std::uint64_t worked = a.app.looks.worked_out;
    a.harness.frames(3);
    EXPECT_EQ(a.app.looks.worked_out, worked) << "nothing changed: nothing worked out";

    held->answer(true);
    ASSERT_TRUE(a.frames_until([&] { return a.cached(photo, ui::FaceState::Faces); }));
    EXPECT_EQ(a.app.suggested_looks(), with);
    ASSERT_FALSE(with.empty());
    EXPECT_TRUE(with[0].starts_with("portrait-")) << with[0];
    // If both lists were equal, the checks above would pass even if the answer had no effect.
    EXPECT_NE(with, without);
    EXPECT_FALSE(a.app.looks.check) << "the answered check is gone";
    // Edits after that do not change them.
    a.app.recipe = exposure_recipe(2.0);
    a.app.edit_changed("Light");
    a.harness.frames(5);
    EXPECT_EQ(a.app.suggested_looks(), with);
    EXPECT_EQ(held->calls_made(), 1);
}

TEST(SuggestedLooks, WithoutAFaceModelTheCheckSaysNoFacesAtOnce) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    LooksApp a(harness);
    // No finder is set here, so the app's own one runs. Its result must be a settled NoFaces and
    // not a check that stays pending.
    const std::int64_t photo = a.framed.ids[0];
    ASSERT_TRUE(a.shown(photo));
    ASSERT_TRUE(a.frames_until([&] { return a.cached(photo, ui::FaceState::NoFaces); }));
    EXPECT_EQ(a.app.suggested_looks(), a.expected(false));
}

TEST(SuggestedLooks, TheRealFinderWithTheStandInModelFindsAFace) {
    // Skips the test where ONNX Runtime cannot be loaded, before any window or library is set up.
    if (auto runtime = ai::init_onnx_runtime(); !runtime) GTEST_SKIP() << runtime.error().message();
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    LooksApp a(harness);
    fs::create_directories(a.framed.lib.dir / "models");
    // Copied before the first frame, so the model is in place when the first check looks for it.
    testing::copy_stand_in("face_detect_one.onnx", a.framed.lib.dir / "models", ai::faces::kFaceDetectModel);
    // The stand-in's face is 64 px of a 640 px square: the second photo, not yet decoded, made
    // that large.
    testing::write_jpeg(a.framed.lib.photos / "b.jpg", 640, 640);
    const std::int64_t photo = a.framed.ids[1];
    ASSERT_TRUE(a.shown(a.framed.ids[0]));
    a.app.select_only_and_open(photo);
    ASSERT_TRUE(a.shown(photo));
    // The first photo was open before and has a check of its own, so the answer is accepted only
    // if it carries the second photo's id.
    ASSERT_TRUE(a.frames_until([&] { return a.app.looks.answer && a.app.looks.answer->photo == photo; }));
    EXPECT_EQ(a.app.looks.answer->faces, ui::FaceState::Faces);
    a.harness.frame();
    EXPECT_EQ(a.app.suggested_looks(), a.expected(true));
}

TEST(SuggestedLooks, AnotherPhotoNeverTakesTheFirstAnswerAndGetsItsOwnCheck) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    LooksApp a(harness);
    auto held = std::make_shared<HeldFinder>();
    a.app.looks.find_faces = held->finder(held);
    const std::int64_t first = a.framed.ids[0], second = a.framed.ids[1];
    ASSERT_TRUE(a.shown(first));
    ASSERT_TRUE(a.frames_until([&] { return held->calls_made() == 1; }));
    a.app.select_only_and_open(second);
    ASSERT_TRUE(a.shown(second));
    // The second call starts while the first is still blocked: a check for a new photo does not
    // wait for the old one.
    ASSERT_TRUE(a.frames_until([&] { return held->calls_made() == 2; }));
    ASSERT_TRUE(a.app.looks.check);
    EXPECT_EQ(a.app.looks.check->photo, second);
    // The first photo's answer comes now: it is never used.
    held->answer(true);
    // Ten frames give the late answer time to arrive and be taken up wrongly. As the answers go by
    // call number, this true went to the first photo and the false below goes to the second.
    a.harness.frames(10);
    EXPECT_FALSE(a.app.looks.answer) << "no answer for any photo yet";
    EXPECT_TRUE(a.cached(second, ui::FaceState::Pending));
    EXPECT_EQ(a.app.suggested_looks(), a.expected(false));
    held->answer(false);
    ASSERT_TRUE(a.frames_until([&] { return a.cached(second, ui::FaceState::NoFaces); }));
    // Back to the first photo: checked again.
    a.app.select_only_and_open(first);
    ASSERT_TRUE(a.shown(first));
    // A third call shows that the first photo's late answer was dropped and not kept for its
    // return.
    ASSERT_TRUE(a.frames_until([&] { return held->calls_made() == 3; }));
    held->answer(true);
    ASSERT_TRUE(a.frames_until([&] { return a.cached(first, ui::FaceState::Faces); }));
}

TEST(SuggestedLooks, AFilterStopsThemAndClearingItShowsThemFromTheCache) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    LooksApp a(harness);
    auto held = std::make_shared<HeldFinder>();
    a.app.looks.find_faces = held->finder(held);
    const std::int64_t first = a.framed.ids[0], second = a.framed.ids[1];
    // Set before any frame runs, so not even the frames inside shown() may work out looks or start
    // a check.
    a.app.preset_search = "gold";
    ASSERT_TRUE(a.shown(first));
    a.harness.frames(5);
    EXPECT_FALSE(a.app.looks.cache);
    EXPECT_FALSE(a.app.looks.check);
    EXPECT_EQ(held->calls_made(), 0);
    a.app.preset_search.clear();
    ASSERT_TRUE(a.frames_until([&] { return a.cached(first, ui::FaceState::Pending); }));
    const std::uint64_t worked = a.app.looks.worked_out;
    // A chosen category stops the suggestions just as a search text does. Clearing it brings them
    // back without the counter moving.
    a.app.preset_category = "Portrait";
    a.harness.frames(3);
    a.app.preset_category.clear();
    a.harness.frames(3);
    EXPECT_EQ(a.app.looks.worked_out, worked) << "shown from the cache";
    // Another photo while filtered: nothing is worked out or started for it.
    a.app.preset_search = "x";
    a.app.select_only_and_open(second);
    ASSERT_TRUE(a.shown(second));
    a.harness.frames(3);
    // Cache and check both still belong to the first photo: with a filter set, opening another
    // photo neither replaces nor clears them.
    EXPECT_EQ(a.app.looks.cache->photo, first);
    EXPECT_EQ(a.app.looks.check->photo, first);
    EXPECT_EQ(held->calls_made(), 1);
    // Releases the call that is still blocked; otherwise it would wait until its ten seconds are
    // over.
    held->answer(false);
}

TEST(SuggestedLooks, ASmallCopyTooShortGivesNoneAndNoPhotoGivesNone) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    OpenApp open(harness);
    ui::App& app = *open.app;
    app.looks.find_faces = [](const ai::AiContext&, const codecs::Picture&, bool) {
        return std::expected<std::vector<catalog::FaceRecord>, ai::AiError>(std::vector<catalog::FaceRecord>{});
    };
    app.open_photo_id.reset();
    // Without an open photo the result is empty and nothing is cached, as there is no photo to
    // file it under.
    EXPECT_TRUE(app.suggested_looks().empty());
    EXPECT_FALSE(app.looks.cache);
    app.open_photo_id = open.photo;
    app.preview_copies.preview_width = 16;
    app.preview_copies.preview_height = 16;
    // One byte short: 16 by 16 pixels at four bytes each need 1024, and this gives 1023.
    app.preview_copies.preview_pixels.assign(16 * 16 * 4 - 1, 128);
    EXPECT_TRUE(app.suggested_looks().empty());
    ASSERT_TRUE(app.looks.cache);
    EXPECT_EQ(app.looks.cache->photo, open.photo);
    // The empty result is cached like any other, so a copy that cannot be measured is not tried
    // again on every frame.
    EXPECT_TRUE(app.looks.cache->ids.empty());
    EXPECT_FALSE(app.looks.check) << "no picture shown: no check";
    // A whole copy, unchanged photo and face state: kept as it is.
    app.preview_copies.preview_pixels.push_back(128);
    EXPECT_TRUE(app.suggested_looks().empty());
    // One for three calls: the first had no photo to work with, the second did the work and the
    // third was answered from the cache.
    EXPECT_EQ(app.looks.worked_out, 1u);
}

// ---- The panel ----

// The tab body's scroll area.
ImGuiWindow* tab_body(testing::UiHarness& harness) {
    // GImGui points to whichever context is current, so the harness's own has to be made current
    // before its windows are read.
    ImGui::SetCurrentContext(harness.gui().context());
    // Dear ImGui keeps windows that are no longer drawn in this list, hence the test for Active.
    // The id is searched for within the name because a child window's name also contains its
    // parent's. Gives null when the tab is not shown.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find(views::kLeftTabBodyId) != std::string_view::npos) return w;
    return nullptr;
}

// Runs of the colour down the column at x inside the body: (first, last) rows at least `min` long.
std::vector<std::pair<int, int>> runs(testing::UiHarness& harness, ImGuiWindow* body, float x, testing::Pixel want,
                                      int min) {
    std::vector<std::pair<int, int>> out;
    const int top = int(body->InnerRect.Min.y), bottom = int(body->InnerRect.Max.y);
    int start = -1;
    // Goes one step past the last row. That step reads no pixel and counts as outside, which
    // closes a run that reaches the bottom edge.
    for (int y = top; y <= bottom; ++y) {
        const bool in = y < bottom && harness.pixel(std::uint32_t(x), std::uint32_t(y)) == want;
        if (in && start < 0) start = y;
        if (!in && start >= 0) {
            // y is the first row after the run: a run over rows 100 to 127 ends at y = 128, is 28
            // long and is stored as (100, 127), so it just passes a minimum of 28.
            if (y - start >= min) out.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return out;
}

TEST(PresetImportPanel, TheButtonImportsAFileItsRowShowsAndTheSuggestedRowsHeadTheList) {
    for (const bool dark : {true, false}) {
        VANTOREL_UI_HARNESS(harness, 1440, 900);
        LooksApp a(harness);
        a.app.dark = dark;
        const auto& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        const std::int64_t photo = a.framed.ids[0];
        ASSERT_TRUE(a.shown(photo));
        ASSERT_TRUE(a.frames_until([&] { return a.cached(photo, ui::FaceState::NoFaces); }));
        // Moves the pointer out of the panel, so that no row is drawn as hovered and the fills
        // have their resting colours.
        harness.move_to(ImVec2(700, 450));
        harness.frames(2);
        ImGuiWindow* body = tab_body(harness);
        ASSERT_NE(body, nullptr);
        const float x = body->WorkRect.Min.x + 2;

        // Three suggested rows in the accent fill, one under the other, above the sections.
        const auto suggested = runs(harness, body, x + 3, testing::over(p.accent_soft, p.panel), 28);
        // Ordinary rows are found by the surface colour 2 px in from the left. The suggested ones
        // are read at 5 px, away from the accent line on their left edge. The minimum of 28 drops
        // shorter patches of the same colour.
        const auto normal = runs(harness, body, x, pixel_of(p.surface), 28);
        ASSERT_EQ(suggested.size(), 3u);
        ASSERT_FALSE(normal.empty());
        EXPECT_LT(suggested[2].second, normal[0].first);
        // The leftmost column of the row has the accent line on top of the row's fill, so the
        // colours are blended in that order: fill over panel, then line over both.
        EXPECT_EQ(harness.pixel(std::uint32_t(body->WorkRect.Min.x), std::uint32_t((suggested[0].first + suggested[0].second) / 2)),
                  testing::over(p.accent_line, testing::over(p.accent_soft, p.panel)));
        testing::keep_shot(harness, dark ? "suggested_looks_dark" : "suggested_looks_light");

        // The first suggested row is the first suggested look: pointing at it previews it, its
        // "Apply" applies it.
        const BuiltinPreset& first = *presets::find_builtin(a.app.suggested_looks().at(0));
        const float row = (suggested[0].first + suggested[0].second) / 2.0f;
        harness.move_to(ImVec2(x + 30, row));
        harness.frame();
        ASSERT_TRUE(a.app.preset_preview);
        EXPECT_EQ(a.app.preset_preview->name, first.name);
        const float icon = ui::widgets::icon_button_size(11).x;
        // The middle of "Apply", counted back from the right edge: 8 px of margin, two icon
        // buttons with 2 px each, 2 px more, then half the button. With icons 20 wide and a button
        // of 50 that is 8 + 44 + 2 + 25 = 79 px. It has to follow the layout of the row, or the
        // click misses.
        const float apply = body->WorkRect.Max.x - 8 - 2 * (icon + 2) - 2 - ui::widgets::theme_button_size("Apply").x / 2;
        harness.click(ImVec2(apply, row));
        ASSERT_TRUE(a.app.last_preset);
        EXPECT_EQ(a.app.last_preset->name, first.name);

        // The import button, at the top of the tab: a preset file through the dialog becomes a row.
        const fs::path file = a.framed.lib.dir / "Mine.vpreset";
        write_file(file, vpreset({{"Harbour evening", "Trips", exposure_recipe(0.3)}}));
        // Created before the click and alive through it, so that the request the button makes is
        // answered by this object.
        ui::dialogs::Scripted dialog;
        dialog.answer_paths({file});
        harness.move_to(ImVec2(700, 450));
        harness.frame();
        body = tab_body(harness);
        const ImVec2 button = ui::widgets::theme_button_size(views::kImportPresetsButton);
        harness.click(ImVec2(body->DC.CursorStartPos.x + 30, body->DC.CursorStartPos.y - body->Scroll.y + button.y / 2));
        ASSERT_EQ(dialog.requests().size(), 1u);
        EXPECT_EQ(a.app.status_text, "Added " + quoted("Harbour evening") + " to Presets");
        ASSERT_EQ(a.app.user_presets().size(), 1u);
        // Lower case finds "Harbour evening", so the search ignores case. A search also takes the
        // suggested rows away, which leaves only matching rows to be counted.
        a.app.preset_search = "harbour";
        harness.move_to(ImVec2(700, 450));
        harness.frames(2);
        const auto found = runs(harness, tab_body(harness), x, pixel_of(p.surface), 28);
        ASSERT_EQ(found.size(), 1u) << "the imported row alone";
        // Pointing at the row ties it to the preset: the colour alone shows that there is a row,
        // the preview shows whose it is.
        harness.move_to(ImVec2(x + 30, (found[0].first + found[0].second) / 2.0f));
        harness.frame();
        ASSERT_TRUE(a.app.preset_preview);
        EXPECT_EQ(a.app.preset_preview->name, "Harbour evening");
    }
}

}  // namespace
}  // namespace vantorel::ui_test
