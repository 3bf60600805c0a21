// Exports started from the App: real renders on the headless GPU into temporary folders.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/clips.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/views/export/tasks_window.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
using ui::export_queue::Collision;
using ui::export_queue::ExportTask;

// Sorted because directory iteration has no fixed order, so tests can compare whole lists. The
// order is by character: "-" sorts before ".", which is why IMG_1-2.jpg is expected ahead of
// IMG_1.jpg. The error code keeps a folder that cannot be opened from throwing; it gives an empty
// list, the same as an empty folder.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// An App over JPEGs of the names whose frames run App::ui_frame, exporting into `out`.
struct Exporting {
    testing::UiHarness& harness;
    Library lib;
    std::vector<std::int64_t> ids;
    // Declared after the library, so it is destroyed before the library it was opened on.
    std::unique_ptr<ui::App> app;
    fs::path out;

    // The frame body set here captures this object, so an Exporting must stay where it was built
    // and no frame may run once it is gone. Declare it after the harness in a test.
    Exporting(testing::UiHarness& h, const std::vector<std::string>& names) : harness(h) {
        ids = lib.add_jpegs(names);
        auto made = make_app(harness, lib.options());
        // An EXPECT because gtest's fatal assertions return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(made);
        app = std::move(*made);
        out = lib.dir / "out";
        fs::create_directories(out);
        // Every frame dereferences the App, so a test that resets `app` must not run another
        // frame.
        harness.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
    }

    // Frames until every task has finished (at most 60 s); false when one still runs.
    bool finish() {
        // The steady clock keeps the limit right even if the system time is changed during the
        // test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            // A frame comes before each check because the App takes in what its jobs sent while a
            // frame runs.
            harness.frame();
            if (ui::export_queue::running_tasks(app->tasks) == 0) {
                // A job can send its last result after this frame looked for messages and still
                // count as finished at the check above. One more frame lets the App act on it, so
                // status text and photo list are settled when a test reads them.
                harness.frame();  // the last results drained
                return true;
            }
            // A short pause leaves the processor to the job's thread instead of spinning through
            // frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The log is shared with the job, so its mutex is held while the entries are copied. Each
    // entry becomes one "name: message" line, which lets a test compare the log as plain strings;
    // an empty result means no photo failed.
    std::vector<std::string> log_of(const ExportTask& task) const {
        std::lock_guard lock(task.log->mutex);
        std::vector<std::string> lines;
        for (const auto& [name, message] : task.log->entries) lines.push_back(name + ": " + message);
        return lines;
    }

    // The statement goes straight to the catalog behind the App's back. Without the reload the App
    // would go on exporting from the rows it read earlier.
    void sql(const std::string& text) {
        testing::exec_sql(lib.catalog, text);
        app->reload_photos();
    }
    // Text form of the i-th added photo's id, ready to be joined into SQL. An index past the end
    // throws.
    std::string id(std::size_t i) const { return std::to_string(ids.at(i)); }
};

// Two photos share a rating, so a template of the rating alone makes names collide inside one job,
// then with the files of an earlier job, and last between two jobs started together.
TEST(ExportJob, TemplateNamesNeverReplaceAFileOfThisOrAnEarlierJob) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg", "b.jpg", "c.jpg"});
    e.sql("UPDATE photo SET rating = 1 WHERE id IN (" + e.id(0) + ", " + e.id(1) + ")");
    e.sql("UPDATE photo SET rating = 2 WHERE id = " + e.id(2));
    // a.jpg and b.jpg both come out as IMG_1 and c.jpg as IMG_2. The second IMG_1 of the job has
    // to move on to IMG_1-2.
    e.app->export_options.name_template = "IMG_{rating}";
    e.app->start_export(e.ids, 3, e.out, std::nullopt);
    // The task is listed as soon as start_export returns, before a frame has run.
    ASSERT_EQ(e.app->tasks.size(), 1u);
    EXPECT_EQ(e.app->tasks[0].title, "Export 3 photos as JPG");
    EXPECT_EQ(e.app->tasks[0].total, 3u);
    EXPECT_TRUE(e.app->tasks_window_open);
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(folder_names(e.out), (std::vector<std::string>{"IMG_1-2.jpg", "IMG_1.jpg", "IMG_2.jpg"}));
    // Real renders of the 32 x 24 photos.
    auto picture = codecs::decode_still(e.out / "IMG_2.jpg");
    ASSERT_TRUE(picture) << picture.error().message();
    EXPECT_EQ(picture->width, 32u);
    EXPECT_EQ(picture->height, 24u);

    // The same export into the same folder: IMG_1 and IMG_1-2 are taken, so the two photos go on
    // to -3 and -4, while IMG_2 gets its first suffix, -2.
    e.app->start_export(e.ids, 3, e.out, std::nullopt);
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(folder_names(e.out), (std::vector<std::string>{"IMG_1-2.jpg", "IMG_1-3.jpg", "IMG_1-4.jpg", "IMG_1.jpg",
                                                             "IMG_2-2.jpg", "IMG_2.jpg"}));

    // Two jobs in one frame share no names but the disk: six more files, none replaced.
    const fs::path both = e.lib.dir / "both";
    fs::create_directories(both);
    e.app->start_export(e.ids, 3, both, std::nullopt);
    e.app->start_export(e.ids, 3, both, std::nullopt);
    ASSERT_TRUE(e.finish());
    // Only the count is checked, since which job gets which name depends on how the two run.
    EXPECT_EQ(folder_names(both).size(), 6u);
    // Finished tasks stay in the list, so this covers all four jobs started above. Each must have
    // counted its three photos and logged no failure.
    for (const ExportTask& task : e.app->tasks) {
        EXPECT_EQ(task.done->load(), 3u);
        EXPECT_EQ(e.log_of(task), std::vector<std::string>{});
        EXPECT_EQ(ui::export_queue::progress_text(task), "Done \u00B7 3 / 3");
    }
}

// A template that is empty or only spaces and tabs falls back to the photo's own name. A name that
// begins with a dot is written as it stands.
TEST(ExportJob, BlankTemplatesActAsTheNameAndALeadingDotIsKept) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    struct Case {
        const char* name_template;
        const char* file;
    };
    // The photo has no rating set, so {rating} gives 0 and ".{rating}" becomes ".0" plus the
    // extension.
    const Case cases[] = {{"", "a.jpg"}, {"   ", "a.jpg"}, {" \t", "a.jpg"}, {".{rating}", ".0.jpg"}, {"{name}-web", "a-web.jpg"}};
    Exporting e(harness, {"a.jpg"});
    for (const Case& c : cases) {
        // The reference points into the array, so the subtraction gives the case's index and the
        // folders are t0 to t4. In one shared folder the second a.jpg would be renamed to a-2.jpg
        // and the check would fail.
        const fs::path folder = e.lib.dir / ("t" + std::to_string(&c - cases));
        fs::create_directories(folder);
        e.app->export_options.name_template = c.name_template;
        e.app->start_export(e.ids, 1, folder, std::nullopt);
        ASSERT_TRUE(e.finish());
        EXPECT_EQ(folder_names(folder), std::vector<std::string>{c.file}) << "'" << c.name_template << "'";
    }
}

// Calls the title function by itself, without a window or a GPU. Only a count of 1 takes the
// singular, so 0 reads "0 photos", and Jpeg and Tiff are shown by the three-letter forms JPG and
// TIF.
TEST(ExportJob, TitlesNameTheOptionsFormat) {
    struct Case {
        std::size_t count;
        ExportFormat format;
        const char* title;
    };
    const Case cases[] = {{3, ExportFormat::Jpeg, "Export 3 photos as JPG"}, {1, ExportFormat::Tiff, "Export 1 photo as TIF"},
                          {0, ExportFormat::Png, "Export 0 photos as PNG"},  {2, ExportFormat::Webp, "Export 2 photos as WEBP"},
                          {1, ExportFormat::Avif, "Export 1 photo as AVIF"}, {1, ExportFormat::Jxl, "Export 1 photo as JXL"},
                          {1, ExportFormat::Dng, "Export 1 photo as DNG"},   {1, ExportFormat::Psd, "Export 1 photo as PSD"}};
    for (const Case& c : cases) EXPECT_EQ(ui::export_queue::export_title(c.count, c.format), c.title);
}

// The chosen format applies to stills. A video in the same job keeps its own name but is written
// as MP4, even with the export options left at JPEG.
TEST(ExportJob, AVideoOfAJpegJobIsWrittenAsMp4) {
    if (!testing::ffmpeg_program() || !testing::ffprobe_program()) GTEST_SKIP() << "ffmpeg is not installed";
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg"});
    const fs::path clip = e.lib.photos / "clip.mp4";
    // make_clip returns an error text, so the empty string is success.
    ASSERT_EQ(testing::make_clip(clip, {"testsrc=size=64x48:rate=10", 0.5}), "");
    auto report = catalog::import::import_files(e.app->catalog, std::vector<fs::path>{fs::canonical(clip)});
    ASSERT_TRUE(report);
    ASSERT_EQ(report->added.size(), 1u);
    // The import wrote to the catalog, and start_export only accepts photos the App has listed, so
    // the list is read again first.
    e.app->reload_photos();
    e.app->start_export(report->added, 1, e.out, std::nullopt);
    ASSERT_EQ(e.app->tasks.size(), 1u);
    // The title follows the options' format and not what is written, so it says JPG here too.
    EXPECT_EQ(e.app->tasks[0].title, "Export 1 photo as JPG");
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(e.log_of(e.app->tasks[0]), std::vector<std::string>{});
    EXPECT_EQ(folder_names(e.out), std::vector<std::string>{"clip.mp4"});
    // The probe prints one value a line in the order asked for. The 64 and 48 are the size the
    // clip was made with, so the export did not scale it.
    EXPECT_EQ(testing::probe_stream(e.out / "clip.mp4", "v:0", "codec_name,width,height"), "h264\n64\n48\n");
}

// exiftool's short tag names and values of the groups asked for, one "Tag: value" a line.
std::string exif_tags(const fs::path& file, const std::string& groups) {
    // `groups` is handed over as a single argument and so can hold one option, such as -EXIF:all.
    // To see two groups the caller joins the output of two runs.
    return testing::run_process({"/usr/bin/exiftool", "-S", groups, file.string()}).out;
}

TEST(ExportJob, MetadataChoicesReachTheWrittenFiles) {
    if (!fs::exists("/usr/bin/exiftool")) GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg"});
    // Every field a case looks for, or expects to be missing, is filled here. An absent tag
    // therefore means that the export left it out, not that there was nothing to write.
    e.sql("UPDATE photo SET creator = 'Ann Lee', copyright = 'Ann Lee 2026', camera = 'Test Cam X', "
          "taken = 1700000000000, iso = 200, rating = 4, title = 'Harbour at dusk' WHERE id = " + e.id(0));
    struct Case {
        bool copyright_only;
        // `present` holds starts of "Tag: value" lines, `absent` bare tag names. The date is
        // matched only by the first digits of its year, so the check does not depend on the exact
        // time written.
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {true, {"Artist: Ann Lee", "Copyright: Ann Lee 2026"}, {"DateTimeOriginal", "Model", "ISO", "Rating", "Title"}},
        {false,
         {"Artist: Ann Lee", "Model: Test Cam X", "DateTimeOriginal: 20", "Rating: 4", "Title: Harbour at dusk"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copyright_only ? "copyright only" : "all metadata");
        const fs::path folder = e.lib.dir / (c.copyright_only ? "copyright" : "all");
        fs::create_directories(folder);
        e.app->export_options.keep_metadata = true;
        e.app->export_options.copyright_only = c.copyright_only;
        e.app->start_export(e.ids, 1, folder, std::nullopt);
        ASSERT_TRUE(e.finish());
        // EXIF and XMP are searched as one text, so a case need not say which of the two carries a
        // tag.
        const std::string tags = exif_tags(folder / "a.jpg", "-EXIF:all") + exif_tags(folder / "a.jpg", "-XMP:all");
        for (const std::string& tag : c.present) EXPECT_NE(tags.find(tag), std::string::npos) << tag << " in\n" << tags;
        // The colon is added so that a tag name is matched at its end: "ISO:" does not match a
        // longer tag that merely starts with ISO.
        for (const std::string& tag : c.absent) EXPECT_EQ(tags.find(tag + ":"), std::string::npos) << tag << " in\n" << tags;
        if (c.copyright_only) {
            EXPECT_EQ(exif_tags(folder / "a.jpg", "-XMP:all"), "");
        }
    }
}

// A job of the App's five photos, built as spawn_export_job builds it, run on this thread.
struct DirectJob {
    ExportTask task;
    ui::export_queue::ExportJob job;

    // An empty `channel` builds a job that reports no files. A filled one gives the job a copy of
    // the sender and leaves the receiver with the caller, who can read the messages afterwards.
    DirectJob(Exporting& e, std::optional<std::pair<ui::JobSender, ui::JobReceiver>>& channel) {
        for (std::int64_t id : e.ids) {
            const catalog::PhotoRecord* row = e.app->photo_row(id);
            EXPECT_TRUE(row);
            // Each photo is given default edits, so the catalog's recipes play no part in these
            // jobs.
            if (row) job.photos.push_back({*row, Recipe{}});
        }
        // The title is fixed text, so use this with an Exporting of five photos; the total comes
        // from the rows really found.
        task.title = "Export 5 photos as JPG";
        task.total = job.photos.size();
        job.out_dir = e.out;
        job.device = e.app->engine->device_handle();
        job.queue = e.app->engine->queue_handle();
        job.notify = channel.has_value();
        if (channel) job.sender = channel->first;
        // Ties the job to the task's flags, counter and log. It has to happen before the job is
        // moved away, or the task would never see the job's progress.
        ui::export_queue::share_task(job, task);
    }
};

// A job that is cancelled before it starts must still mark itself finished; otherwise anything
// that waits for running tasks would wait for ever.
TEST(ExportJob, CancelBeforeTheFirstPhotoWritesNothing) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    std::optional<std::pair<ui::JobSender, ui::JobReceiver>> none;
    DirectJob d(e, none);
    // Set before the job runs, and the job runs on this very thread, so the outcome does not
    // depend on timing.
    d.task.cancel->store(true);
    ui::export_queue::run_export_job(std::move(d.job));
    EXPECT_TRUE(d.task.finished->load());
    EXPECT_EQ(d.task.done->load(), 0u);
    EXPECT_EQ(folder_names(e.out), std::vector<std::string>{});
    EXPECT_EQ(ui::export_queue::progress_text(d.task), "Cancelled \u00B7 0 / 5");
}

// The cancel flag set while the k-th written file is reported (after its move into place, before
// `done` counts it): the files after it are never started.
TEST(ExportJob, CancelDuringAJobStopsBeforeTheNextPhoto) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    for (const std::uint64_t k : {2u, 3u}) {
        SCOPED_TRACE(k);
        Exporting e(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
        // Declared before the channel because the callback refers to it, but filled only once the
        // task exists. That must happen before the worker starts, since the first message already
        // uses it.
        std::shared_ptr<std::atomic<bool>> cancel;
        std::atomic<std::uint64_t> sent{0};
        std::optional<std::pair<ui::JobSender, ui::JobReceiver>> channel =
            ui::channel<ui::JobMsg>([&] {
                // fetch_add returns the count before the addition, hence the + 1. With k = 2 the
                // first send gives 1 and does nothing; the second gives 2 and sets the flag, while
                // the job is still busy with its second file.
                if (sent.fetch_add(1) + 1 == k) cancel->store(true);
            });
        DirectJob d(e, channel);
        cancel = d.task.cancel;
        std::thread worker(ui::export_queue::run_export_job, std::move(d.job));
        // After the join every message has been sent and every counter is final, so the checks
        // below need no waiting.
        worker.join();
        // The file being reported when the flag was set is still counted: for k = 2 there are two
        // files, `done` is 2 and the text reads 2 / 5.
        EXPECT_EQ(d.task.done->load(), k);
        EXPECT_EQ(folder_names(e.out).size(), k);
        EXPECT_TRUE(d.task.finished->load());
        EXPECT_EQ(ui::export_queue::progress_text(d.task),
                  fmt::format("Cancelled \u00B7 {} / 5", k));
        std::vector<std::string> written;
        // try_recv does not block and yields nothing once the channel is empty, which ends the
        // loop. std::get throws on a message of another kind, so this also checks that only Saved
        // messages were sent.
        while (auto msg = channel->second.try_recv())
            written.push_back(std::get<ui::job::Saved>(*msg).path.filename().string());
        EXPECT_EQ(written.size(), k);
    }
}

TEST(ExportJob, AFailingPhotoIsLoggedAndTheJobGoesOn) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg", "b.jpg", "c.jpg"});
    // Deleted after the import, so the catalog still lists b.jpg and the loss shows only when the
    // job reaches it.
    fs::remove(e.lib.photos / "b.jpg");
    e.app->start_export(e.ids, 3, e.out, std::nullopt);
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(folder_names(e.out), (std::vector<std::string>{"a.jpg", "c.jpg"}));
    // `done` counts photos dealt with, not files written: two files and one failure make 3.
    EXPECT_EQ(e.app->tasks[0].done->load(), 3u);
    EXPECT_EQ(e.log_of(e.app->tasks[0]),
              std::vector<std::string>{"b.jpg: The original file is missing. It may have been moved or deleted."});
}

TEST(ExportJob, UnreadableEditsAreOneFailureAndNothingIsWrittenForThem) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg", "b.jpg", "c.jpg"});
    // Replaces the edits of b.jpg with a blob that cannot be read as a recipe. The photo's file
    // itself is intact, so only the edits can make it fail.
    e.sql("INSERT OR REPLACE INTO recipe(photo, json) VALUES (" + e.id(1) + ", X'7B7D')");
    e.app->start_export(e.ids, 3, e.out, std::nullopt);
    ASSERT_EQ(e.app->tasks.size(), 1u);
    // The photo with unreadable edits stays in the total, so that progress can still reach 3 / 3.
    EXPECT_EQ(e.app->tasks[0].total, 3u);
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(folder_names(e.out), (std::vector<std::string>{"a.jpg", "c.jpg"}));
    EXPECT_EQ(e.app->tasks[0].done->load(), 3u);
    const std::vector<std::string> log = e.log_of(e.app->tasks[0]);
    ASSERT_EQ(log.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix. The reason after it comes from the reader of the edits and is not pinned down.
    EXPECT_EQ(log[0].rfind("b.jpg: The edits of b.jpg could not be read: ", 0), 0u) << log[0];
}

// Each refused call must leave no trace: no task, no open tasks window and no file.
TEST(ExportJob, NothingStartsWithoutAnEngineAListedPhotoOrOnePathForSeveral) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg", "b.jpg"});
    const std::vector<std::int64_t> unlisted{9999};
    e.app->start_export(unlisted, 1, e.out, std::nullopt);
    e.app->start_export(std::vector<std::int64_t>{}, 0, e.out, std::nullopt);
    // One fixed path cannot hold two photos, so the whole export is refused and not just the
    // second photo.
    e.app->start_export(e.ids, 2, e.out, e.out / "one.jpg");
    EXPECT_EQ(e.app->tasks.size(), 0u);
    EXPECT_FALSE(e.app->tasks_window_open);
    // A second App on the same library but without a render engine; its ids are valid, so the
    // missing engine is the only reason to refuse.
    auto engineless = ui::App::new_(harness.gui(), std::nullopt, e.lib.options());
    ASSERT_TRUE(engineless);
    (*engineless)->start_export(e.ids, 2, e.out, std::nullopt);
    EXPECT_EQ((*engineless)->tasks.size(), 0u);
    // If a job had been started after all, these frames give it a chance to show itself before the
    // folder is checked.
    harness.frames(2);
    EXPECT_EQ(folder_names(e.out), std::vector<std::string>{});
}

// A fixed path differs from a template name: a file already there is replaced and no suffix is
// added. The photo's own original is the exception.
TEST(ExportJob, AFixedPathIsWrittenAndReplacedButNeverTheSource) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg"});
    const fs::path fixed = e.out / "chosen.jpg";
    { std::ofstream(fixed) << "old"; }
    e.app->start_export(e.ids, 1, e.out, fixed);
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(folder_names(e.out), std::vector<std::string>{"chosen.jpg"});
    // The old content was 3 bytes, so anything longer shows that the file was really written
    // again.
    EXPECT_GT(fs::file_size(fixed), 3u);
    const fs::path source = e.lib.photos / "a.jpg";
    const auto before = fs::file_size(source);
    // Limits the export to 8 pixels, far below the 32 x 24 original. Had the source been
    // overwritten, its size would almost surely differ, which the comparison below relies on.
    e.app->export_options.max_edge = 8;
    e.app->start_export(e.ids, 1, e.lib.photos, source);
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(fs::file_size(source), before);
    // The refusal is a failure of that photo inside the job, so a second task exists and carries
    // the message.
    EXPECT_EQ(e.log_of(e.app->tasks[1]), std::vector<std::string>{"a.jpg: An export never replaces its original file."});
}

TEST(ExportJob, NotifiedFilesAreImportedWithTheSavedStatus) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg"});
    // A file already at the name: the job's file goes beside it and the message names that one.
    { std::ofstream(e.out / "a.jpg") << "taken"; }
    // Called directly rather than through start_export, which lets the test choose the title, ask
    // for notification and set how a taken name is handled.
    e.app->spawn_export_job(e.ids, 1, e.out, std::nullopt, ExportOptions{}, "Enlarge a.jpg", true, Collision::Unique);
    ASSERT_EQ(e.app->tasks.size(), 1u);
    EXPECT_EQ(e.app->tasks[0].title, "Enlarge a.jpg");
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(folder_names(e.out), (std::vector<std::string>{"a-2.jpg", "a.jpg"}));
    const fs::path written = e.out / "a-2.jpg";
    // The name comes from the job's message, so it is the file really written, a-2.jpg, and not
    // the name first wanted.
    EXPECT_EQ(e.app->status_text, "Saved " + written.string() + " to the library");
    // The new photo is looked for by its canonical path, so the result holds even if the temporary
    // folder is reached through a link.
    EXPECT_TRUE(std::ranges::any_of(e.app->photos, [&](const catalog::PhotoRecord& p) {
        return fs::path(p.path) == fs::canonical(written);
    }));
}

TEST(ExportJob, DroppingTheAppCancelsItsRunningJobs) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    e.app->start_export(e.ids, 5, e.out, std::nullopt);
    // A copy, because the App's list goes away with the App. The flags and the counter are reached
    // through pointers, so the copy still sees what the job does last.
    const ExportTask task = e.app->tasks.at(0);
    // Destroying the App has to wait for the job as well as cancel it: the next lines expect
    // `finished` to be set already.
    e.app.reset();
    EXPECT_TRUE(task.cancel->load());
    EXPECT_TRUE(task.finished->load());
    // How far the job gets before the cancel is a matter of timing, anything from none to five.
    // What must hold is that files and counter agree.
    EXPECT_EQ(folder_names(e.out).size(), task.done->load());
}

using ui::dialogs::Kind;
using ui::dialogs::Request;

// For an open still, export_video asks for a file to save to and not for a folder.
TEST(ExportVideo, AStillGoesToTheSavedPathWithTheTemplateNameProposed) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg", "b.jpg"});
    e.app->open_photo_id = e.ids[1];
    e.app->export_options.format = ExportFormat::Png;
    e.app->export_options.name_template = "{name}-web";
    // Answers are queued before the call that uses them, one for each dialog, and every request is
    // recorded for checking later.
    ui::dialogs::Scripted script;
    // Cancelled: nothing.
    script.answer_cancel();
    e.app->export_video();
    EXPECT_EQ(e.app->tasks.size(), 0u);
    EXPECT_EQ(e.app->status_text, "");
    // A file the dialog was told to replace is replaced.
    const fs::path chosen = e.out / "final.png";
    { std::ofstream(chosen) << "old"; }
    script.answer_paths({chosen});
    // The dialog's path is used as a fixed one. Under template rules the existing final.png would
    // have led to final-2.png.
    e.app->export_video();
    EXPECT_EQ(e.app->status_text, "Exporting at full resolution\u2026 see Tasks");
    // The cancelled dialog is recorded too, so two equal requests are expected. The proposed name
    // is "b" put through {name}-web plus the extension of the PNG format.
    const std::vector<Request> asked{{Kind::Save, std::nullopt, std::nullopt, "b-web.png"},
                                     {Kind::Save, std::nullopt, std::nullopt, "b-web.png"}};
    EXPECT_EQ(script.requests(), asked);
    ASSERT_EQ(e.app->tasks.size(), 1u);
    EXPECT_EQ(e.app->tasks[0].title, "Export 1 photo as PNG");
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(e.log_of(e.app->tasks[0]), std::vector<std::string>{});
    EXPECT_EQ(folder_names(e.out), std::vector<std::string>{"final.png"});
    auto picture = codecs::decode_still(chosen);
    ASSERT_TRUE(picture) << picture.error().message();
    EXPECT_EQ(picture->width, 32u);
}

// The template is worked out before any dialog opens, because the dialog has to propose a name. A
// bad token therefore ends the export with no request recorded.
TEST(ExportVideo, ATemplateErrorOrAFailedDialogIsTheStatusAndNothingStarts) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg"});
    e.app->open_photo_id = e.ids[0];
    ui::dialogs::Scripted script;
    e.app->export_options.name_template = "{nope}";
    e.app->export_video();
    EXPECT_EQ(e.app->status_text, "\"{nope}\" is not a name token. Use {name} {date} {seq} {camera} \u2026");
    EXPECT_EQ(script.requests(), std::vector<Request>{});
    e.app->export_options.name_template = "{name}";
    script.answer_failure();
    e.app->export_video();
    EXPECT_EQ(e.app->status_text, ui::dialogs::kDialogFailed);
    EXPECT_EQ(e.app->tasks.size(), 0u);
    // No open photo, or one not listed: no dialog.
    e.app->open_photo_id.reset();
    e.app->export_video();
    e.app->open_photo_id = 9999;
    e.app->export_video();
    // The one request is that of the failed dialog; the two calls after it added none.
    EXPECT_EQ(script.requests().size(), 1u);
}

// A video takes another route than a still: it asks for a folder, and the file name comes from the
// clip.
TEST(ExportVideo, AVideoAsksForAFolderAndIsWrittenAsMp4) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg"});
    if (!testing::ffmpeg_program() || !testing::ffprobe_program()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path clip = e.lib.photos / "clip.mp4";
    ASSERT_EQ(testing::make_clip(clip, {"testsrc=size=64x48:rate=10", 0.5}), "");
    auto report = catalog::import::import_files(e.app->catalog, std::vector<fs::path>{fs::canonical(clip)});
    ASSERT_TRUE(report);
    e.app->reload_photos();
    // The App exports the photo that is open, so the imported clip is opened by its new id.
    e.app->open_photo_id = report->added.at(0);
    ui::dialogs::Scripted script;
    script.answer_cancel();
    e.app->export_video();
    EXPECT_EQ(e.app->tasks.size(), 0u);
    script.answer_paths({e.out});
    e.app->export_video();
    // This request carries its own title, unlike the folder requests of the selection and photo
    // action tests, which have none.
    const Request folder{Kind::Folder, "Export video (MP4) to folder", std::nullopt, ""};
    EXPECT_EQ(script.requests(), (std::vector<Request>{folder, folder}));
    ASSERT_EQ(e.app->tasks.size(), 1u);
    EXPECT_EQ(e.app->tasks[0].title, "Export 1 photo as JPG");
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(folder_names(e.out), std::vector<std::string>{"clip.mp4"});
}

TEST(ExportSelection, TheSelectionGoesToTheChosenFolder) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg", "b.jpg", "c.jpg"});
    ui::dialogs::Scripted script;
    // Nothing selected and nothing open: the dialog opens and nothing starts.
    e.app->selection.clear();
    e.app->open_photo_id.reset();
    script.answer_paths({e.out});
    e.app->export_selection();
    EXPECT_EQ(e.app->tasks.size(), 0u);
    // The first and third photos, leaving out the middle one, so exporting a whole range by
    // mistake would show.
    e.app->selection = {e.ids[0], e.ids[2]};
    script.answer_cancel();
    e.app->export_selection();
    EXPECT_EQ(e.app->tasks.size(), 0u);
    script.answer_paths({e.out});
    e.app->export_selection();
    const Request folder{Kind::Folder, std::nullopt, std::nullopt, ""};
    // All three calls asked for a folder, including the one with nothing to export and the
    // cancelled one.
    EXPECT_EQ(script.requests(), (std::vector<Request>{folder, folder, folder}));
    ASSERT_EQ(e.app->tasks.size(), 1u);
    EXPECT_EQ(e.app->tasks[0].title, "Export 2 photos as JPG");
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(folder_names(e.out), (std::vector<std::string>{"a.jpg", "c.jpg"}));
}

// The action names one photo, and the selection decides what it stands for: outside the selection
// it is exported alone, inside it brings the others along.
TEST(ExportToFolder, ThePhotoActionExportsItsTargetsIntoTheChosenFolder) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Exporting e(harness, {"a.jpg", "b.jpg", "c.jpg"});
    e.app->selection = {e.ids[0], e.ids[1]};
    ui::dialogs::Scripted script;
    // A photo outside the selection is its own target; a cancelled dialog starts nothing.
    script.answer_cancel();
    e.app->run_photo_action(ui::photo_action::ExportToFolder{e.ids[2]});
    EXPECT_EQ(e.app->tasks.size(), 0u);
    EXPECT_EQ(e.app->status_text, "");
    const fs::path lone = e.lib.dir / "lone";
    fs::create_directories(lone);
    script.answer_paths({lone});
    e.app->run_photo_action(ui::photo_action::ExportToFolder{e.ids[2]});
    // A selected photo stands for the whole selection.
    script.answer_paths({e.out});
    // The action is given b.jpg only, yet a.jpg is exported as well because both are selected.
    e.app->run_photo_action(ui::photo_action::ExportToFolder{e.ids[1]});
    const Request folder{Kind::Folder, std::nullopt, std::nullopt, ""};
    EXPECT_EQ(script.requests(), (std::vector<Request>{folder, folder, folder}));
    ASSERT_EQ(e.app->tasks.size(), 2u);
    EXPECT_EQ(e.app->tasks[0].title, "Export 1 photo as JPG");
    EXPECT_EQ(e.app->tasks[1].title, "Export 2 photos as JPG");
    // Waits for both jobs, which may run at the same time.
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(folder_names(lone), std::vector<std::string>{"c.jpg"});
    EXPECT_EQ(folder_names(e.out), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    script.answer_failure();
    e.app->run_photo_action(ui::photo_action::ExportToFolder{e.ids[0]});
    EXPECT_EQ(e.app->status_text, ui::dialogs::kDialogFailed);
    // Still the two earlier tasks: a dialog that fails sets the status and starts nothing.
    EXPECT_EQ(e.app->tasks.size(), 2u);
}

}  // namespace
}  // namespace vantorel::ui_test
