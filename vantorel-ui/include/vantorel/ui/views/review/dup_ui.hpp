#pragma once

// The Duplicates view: the library's duplicate groups with the best photo of each kept, the others
// moved to the Trash in one undoable step or handed to Compare; and the scan that finds them,
// hashing the photos without a difference hash on up to four threads of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantorel/catalog/dups.hpp"
#include "vantorel/catalog/photo.hpp"
#include "vantorel/codecs/error.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
namespace gui {
class Gui;
}
}  // namespace vantorel::ui

namespace vantorel::ui::views::dup_ui {

// ---- The scan ----

// What a scan found: the finder's groups in its order and the records of the grouped photos.
struct DupScanFound {
    std::vector<catalog::DuplicateGroup> groups;
    std::vector<catalog::PhotoRecord> photos;
};
// A scan's one message: what it found, or the text of the catalog error that stopped it.
using DupScanResult = std::expected<DupScanFound, std::string>;

// A photo to hash, and a hash made (16 lower-case hex digits; empty: the file is no picture).
using WorkItem = std::pair<std::int64_t, std::string>;
using HashResult = std::pair<std::int64_t, std::string>;
// A shared progress counter of the scan and the view.
using Counter = std::shared_ptr<std::atomic<std::size_t>>;
// Makes a picture file's difference hash (codecs::dhash_file; tests hand in their own).
using HashFile = std::function<std::expected<std::string, codecs::CodecError>(const std::filesystem::path&)>;

// The most hashing threads of one scan.
inline constexpr std::size_t kMaxRuns = 4;

// The items cut in order into runs of ceil(n / 4) (the last one shorter): at most four.
std::vector<std::span<const WorkItem>> split_runs(std::span<const WorkItem> items);
// One hashing thread's body: each item in order hashed, `done` raised after each. A file that
// cannot be read now (an io error) gives no result, so a later scan tries it again; one that was
// read but gives no hash gives the empty text.
std::vector<HashResult> hash_chunk(std::span<const WorkItem> run, std::atomic<std::size_t>& done,
                                   const HashFile& hash);

// A hashing thread and what it returned; `result` stays empty when its body ended abnormally.
struct HashRun {
    std::thread thread;
    std::vector<HashResult> result;
};
// Joins the runs' threads in order and puts their results together in that order.
std::vector<HashResult> dup_scan_collect(std::vector<std::unique_ptr<HashRun>>& runs);
// Hashes the items on a thread per run; a run whose thread cannot start is hashed here.
std::vector<HashResult> hash_items(std::span<const WorkItem> items, std::atomic<std::size_t>& done,
                                   const HashFile& hash);

// The worker's body: on its own connection, the photos without a hash counted into `total`,
// hashed and stored, the groups found and their records read; one message sent.
void scan_worker(const Sender<DupScanResult>& tx, const std::filesystem::path& catalog_path, const Counter& done,
                 const Counter& total, const HashFile& hash);

// ---- The view ----

// Which groups the view shows.
enum class Filter : std::uint8_t { SameFile = 0, LookAlike = 1, All = 2 };

// The view's state, kept by the App and never saved.
struct DuplicatesState {
    std::optional<Receiver<DupScanResult>> receiver;  // the running scan's
    std::optional<std::vector<catalog::DuplicateGroup>> groups;
    std::optional<std::string> error;
    std::unordered_map<std::int64_t, catalog::PhotoRecord> photos;  // every grouped photo's record
    std::map<std::int64_t, std::set<std::int64_t>> keep;            // by group key: the photos kept
    Counter done;
    Counter total;
    std::size_t library_count = 0;  // the photo count when the scan started or after the view's move
    Filter filter = Filter::All;
    // The photos whose cards the last frame drew on screen (screenshot readiness).
    std::vector<std::int64_t> shown;

    static DuplicatesState new_();
};

// What the user asked for in one frame, carried out after the layout.
struct TrashRequest {
    std::vector<std::int64_t> keys;  // the groups it covers
    std::vector<std::int64_t> ids;   // the photos to move
};
struct CompareRequest {
    std::vector<std::int64_t> ids;
    std::int64_t open = 0;
};

// The view's sizes, in points.
inline constexpr float kMargin = 16;
inline constexpr float kBodyGap = 12;   // below the header
inline constexpr float kBoxMargin = 12;
inline constexpr float kBoxGap = 8;     // after a group box
inline constexpr float kCardGap = 8;    // between cards
inline constexpr float kCardWidth = 180;
inline constexpr float kCardHeight = 186;
inline constexpr float kCardTextGap = 6;  // below a group's header
inline constexpr float kMessageMargin = 28;
inline constexpr std::size_t kMaxBoxes = 200;
// The repaint while a scan runs, in seconds.
inline constexpr double kScanRepaint = 0.12;

inline constexpr std::string_view kManyGroupsNote = "The first 200 groups are shown. Move these, then look again.";
inline constexpr std::string_view kCouldNotStart = "The duplicate search could not start.";

// The group key: the group's smallest id, 0 for a group without ids.
std::int64_t group_key(const catalog::DuplicateGroup& group);
// The groups the filter shows, in list order.
std::vector<const catalog::DuplicateGroup*> shown_groups(const std::vector<catalog::DuplicateGroup>& groups,
                                                         Filter filter);
// One step of the let-go walk: the group's ids outside its keep set, in its order; nothing for a
// group without a keep set or with an empty one.
void dup_group_ids_next(const catalog::DuplicateGroup& group, const std::map<std::int64_t, std::set<std::int64_t>>& keep,
                        std::vector<std::int64_t>& out);
// The let-go ids of every group in order.
std::vector<std::int64_t> let_go_ids(std::span<const catalog::DuplicateGroup* const> groups,
                                     const std::map<std::int64_t, std::set<std::int64_t>>& keep);
// A compare request of a group: the first four ids, or, when the keeper is not among them, the
// first three and the keeper; the keeper opened.
CompareRequest compare_request(const catalog::DuplicateGroup& group);
// The third line of a card: the folder's last two parts joined with " / ".
std::string folder_line(std::string_view folder);

// Resets the state (the filter kept) and starts a scan of the App's catalog through the App's
// workers, hashing with App::duplicate_hash.
void start_scan(App& app);
// Takes in a scan's message: the groups with every keep set its keeper, or the error.
void take_result(DuplicatesState& state, DupScanResult result);
// A click on a card: the photo kept or let go; the last kept photo of a group stays kept.
void toggle_keep(DuplicatesState& state, std::int64_t key, std::int64_t photo);

// The pieces of one frame.
void message_card(const theme::Palette& palette, std::string_view title, std::string_view body);
void photo_card(gui::Gui& gui, App& app, const catalog::PhotoRecord& photo, std::int64_t key, std::int64_t keeper,
                const std::set<std::int64_t>& kept, const theme::Palette& palette);

// One frame of the view.
void duplicates_view(gui::Gui& gui, App& app, const theme::Palette& palette);
// No scan runs (a result or an error is in) and every card on screen has its thumbnail or failed.
bool duplicates_ready(const App& app);

}  // namespace vantorel::ui::views::dup_ui
