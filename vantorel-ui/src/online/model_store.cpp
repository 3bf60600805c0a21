/*
 * Queues model packs for download and works the queue off on one background thread, while other
 * threads ask for states, remove packs or stop the work. Handles share one block of data, and the
 * worker holds a handle of its own, so the data outlives the caller's. state_lock guards the
 * queue, the errors, the current pack and its progress; a second lock guards the repaint callback.
 * start_downloads starts a worker when none runs, and that worker ends when the queue is empty or
 * the store is stopping.
 */
#include "vantorel/ui/online/model_store.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "vantorel/codecs/process.hpp"

namespace vantorel::ui::model_store {

namespace fs = std::filesystem;
using model_catalog::ModelFile;
using model_catalog::ModelPack;

namespace {

constexpr std::string_view kCancelled = "The download was cancelled.";
constexpr auto kProgressRepaint = std::chrono::milliseconds(200);

// The folder travels with the entry, so a pack goes where it was queued for even if later calls
// name another folder.
struct Queued {
    std::string id;
    fs::path folder;
};

struct Current {
    std::string id;
    // Made anew for each pack, so cancelling one does not touch the next. The worker polls it
    // while remove_pack and stop set it.
    std::shared_ptr<std::atomic<bool>> cancel;
};

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

fs::path side_file(const fs::path& folder, const ModelFile& file) { return folder / (std::string(file.file) + ".part"); }

}  // namespace

struct StoreState {
    std::deque<Queued> queue;
    // The transparent comparison allows lookups by string_view without building a string.
    std::map<std::string, std::string, std::less<>> errors;
    std::optional<Current> current;
    // Bytes of the current pack so far, including files that were already on disk, to match the
    // total of pack_bytes.
    std::uint64_t done_bytes = 0;
    // Set and cleared under state_lock; true means that a worker will look at the queue again
    // before it ends.
    bool running = false;
    // Set once by stop(): the worker ends at its next test and records nothing.
    bool stopping = false;
    std::thread worker;
};

struct ModelStore::Shared {
    Source source;
    mutable std::mutex state_lock;
    StoreState state;
    mutable std::mutex repaint_lock;
    std::function<void()> wake;

    // The last handle may be the worker's own, dropped as its thread ends.
    ~Shared() {
        std::thread& worker = state.worker;
        if (!worker.joinable()) return;
        // A thread cannot join itself, and destroying a std::thread that is still joinable ends
        // the program, so the worker detaches itself here.
        if (worker.get_id() == std::this_thread::get_id()) worker.detach();
        else worker.join();
    }
};

// The source is set before any worker exists and not changed by the code here, which is why it is
// read without a lock.
ModelStore::ModelStore(Source source) : shared_(std::make_shared<Shared>()) { shared_->source = source; }

const Source& ModelStore::source() const { return shared_->source; }

const ModelPack* ModelStore::pack(std::string_view id) const {
    for (const ModelPack& p : shared_->source.packs)
        if (p.id == id) return &p;
    return nullptr;
}

bool ModelStore::can_download(const ModelPack& pack, const fs::path& models_dir) const {
    // Files already on disk need no address, so a pack can be completed when just its missing
    // files have a source.
    for (const ModelFile& f : pack.files)
        if (!f.is_present(models_dir) && !model_fetch::can_download(f, shared_->source.host)) return false;
    return true;
}

void ModelStore::attach_context(const std::function<void()>& wake) {
    if (!wake) return;
    std::lock_guard lock(shared_->repaint_lock);
    // The first callback stays; later calls change nothing, so this may be called repeatedly.
    if (!shared_->wake) shared_->wake = wake;
}

void ModelStore::request_repaint() const {
    std::function<void()> wake;
    {
        std::lock_guard lock(shared_->repaint_lock);
        // Copied under the lock but called outside it, so the callback may use the store again
        // without a deadlock.
        wake = shared_->wake;
    }
    if (wake) wake();
}

// The order of the tests decides: an active or queued pack shows as such even with files on disk,
// and an installed one hides an old error. With nothing known the default state is returned.
PackState ModelStore::pack_state(const fs::path& models_dir, const ModelPack& pack) const {
    std::lock_guard lock(shared_->state_lock);
    const StoreState& s = shared_->state;
    if (s.current && s.current->id == pack.id) {
        const std::uint64_t total = pack_bytes(pack);
        // Held bytes can exceed the listed size when a server sends too much, hence the cap at 1.
        // With the first two files of "faces" done, 5,153,605 of 97,224,163 bytes give about 0.05.
        const double fraction = total == 0 ? 1.0 : static_cast<double>(s.done_bytes) / static_cast<double>(total);
        return {PackState::Kind::Downloading, static_cast<float>(std::min(fraction, 1.0)), {}};
    }
    for (const Queued& q : s.queue)
        if (q.id == pack.id) return {PackState::Kind::Queued, 0, {}};
    if (pack.is_installed(models_dir)) return {PackState::Kind::Installed, 0, {}};
    if (auto error = s.errors.find(pack.id); error != s.errors.end()) return {PackState::Kind::Failed, 0, error->second};
    return {};
}

// Takes the pack out of the queue, forgets its error and cancels it if active, then deletes its
// files. It does not wait for the worker, which may still be writing; on seeing the cancel the
// worker clears away what it left.
void ModelStore::remove_pack(const fs::path& models_dir, std::string_view id) {
    {
        std::lock_guard lock(shared_->state_lock);
        StoreState& s = shared_->state;
        std::erase_if(s.queue, [&](const Queued& q) { return q.id == id; });
        if (auto error = s.errors.find(id); error != s.errors.end()) s.errors.erase(error);
        if (s.current && s.current->id == id) s.current->cancel->store(true);
    }
    if (const ModelPack* p = pack(id)) {
        for (const ModelFile& f : p->files) {
            remove_quietly(models_dir / f.file);
            remove_quietly(side_file(models_dir, f));
        }
    }
    request_repaint();
}

// Waits for the worker to end. `stopping` is not reset, so later calls of start_downloads do
// nothing, and a second stop finds no thread to join.
void ModelStore::stop() {
    std::thread worker;
    {
        std::lock_guard lock(shared_->state_lock);
        StoreState& s = shared_->state;
        s.stopping = true;
        s.queue.clear();
        if (s.current) s.current->cancel->store(true);
        // Moved out so that the join happens without the lock; the worker needs that lock to
        // finish, and joining while holding it would deadlock.
        worker = std::move(s.worker);
    }
    if (worker.joinable()) worker.join();
}

bool ModelStore::running() const {
    std::lock_guard lock(shared_->state_lock);
    return shared_->state.running;
}

// Skips ids that are unknown, queued, active or installed, so repeated requests and duplicates in
// `ids` do no harm. The lock is held throughout; a new worker waits at its first lock until this
// block ends.
void start_downloads(ModelStore& store, const fs::path& models_dir, std::span<const std::string_view> ids) {
    {
        std::lock_guard lock(store.shared_->state_lock);
        StoreState& s = store.shared_->state;
        if (s.stopping) return;
        for (std::string_view id : ids) {
            const ModelPack* pack = store.pack(id);
            if (!pack) continue;
            if (std::ranges::any_of(s.queue, [&](const Queued& q) { return q.id == id; })) continue;
            if (s.current && s.current->id == id) continue;
            if (pack->is_installed(models_dir)) continue;
            // Cleared on queueing, because a later cancel records nothing and the old error would
            // otherwise show again.
            if (auto error = s.errors.find(id); error != s.errors.end()) s.errors.erase(error);
            s.queue.push_back({std::string(pack->id), models_dir});
        }
        if (!s.running && !s.queue.empty()) {
            // The previous worker has cleared `running` and touches the state no more.
            if (s.worker.joinable()) s.worker.join();
            s.running = true;
            try {
                s.worker = std::thread(download_worker, store);
            } catch (const std::system_error& e) {
                // Nobody would work the queue: its packs fail with the reason.
                s.running = false;
                for (const Queued& q : s.queue)
                    s.errors.insert_or_assign(q.id, std::string("The download could not be started: ") + e.what());
                s.queue.clear();
            }
        }
    }
    store.request_repaint();
}

// Counts files already on disk too, as the worker adds those to its progress.
std::uint64_t pack_bytes(const ModelPack& pack) {
    std::uint64_t total = 0;
    for (const ModelFile& f : pack.files) total += f.size;
    return total;
}

std::vector<std::string_view> missing_files(const ModelPack& pack, const fs::path& models_dir) {
    std::vector<std::string_view> names;
    for (const ModelFile& f : pack.files)
        if (!f.is_present(models_dir)) names.push_back(f.file);
    return names;
}

// Three names give "a, b and c", two give "a and b", and none gives an empty text.
std::string names_text(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

void show_folder(const fs::path& models_dir) {
    std::error_code ec;
    // Made first so that there is something to open; a failure is ignored, as `ec` is overwritten
    // by the next call.
    fs::create_directories(models_dir, ec);
    // Absolute, so that the browser never reads the path as an option.
    fs::path folder = fs::absolute(models_dir, ec);
    if (ec) folder = models_dir;
#ifdef _WIN32
    const char* browser = "explorer";
#else
    const char* browser = "xdg-open";
#endif
    (void)codecs::process::start_detached(browser, {folder.string()});
}

// Takes the handle by value: this copy keeps the shared data alive until the thread ends.
void download_worker(ModelStore store) {
    ModelStore::Shared& shared = *store.shared_;
    model_fetch::HttpClient client(shared.source.http);
    for (;;) {
        Queued entry;
        std::shared_ptr<std::atomic<bool>> cancel;
        {
            std::lock_guard lock(shared.state_lock);
            StoreState& s = shared.state;
            // The empty test and the clearing of `running` share one lock. Otherwise a pack queued
            // between them would find `running` still true, and no worker would pick it up.
            if (s.queue.empty() || s.stopping) {
                s.running = false;
                break;
            }
            entry = std::move(s.queue.front());
            s.queue.pop_front();
            cancel = std::make_shared<std::atomic<bool>>(false);
            s.current = Current{entry.id, cancel};
            s.done_bytes = 0;
        }
        store.request_repaint();
        // Every queued id is one of the source's (start_downloads checks).
        const ModelPack& pack = *store.pack(entry.id);

        // Bytes of the files already dealt with; `report` adds the held bytes of the file under
        // way.
        std::uint64_t finished = 0;
        auto last_repaint = std::chrono::steady_clock::now();
        const auto report = [&](std::uint64_t held) {
            {
                std::lock_guard lock(shared.state_lock);
                if (shared.state.current) shared.state.done_bytes = finished + held;
            }
            const auto now = std::chrono::steady_clock::now();
            // Progress arrives with each block, so repaints are limited to one per 200 ms while
            // the byte count stays exact.
            if (now - last_repaint >= kProgressRepaint) {
                last_repaint = now;
                store.request_repaint();
            }
        };
        std::optional<std::string> error;
        // The last file tried, which a cancel may have found already renamed to its final name.
        const ModelFile* handled = nullptr;
        for (const ModelFile& file : pack.files) {
            if (file.is_present(entry.folder)) {
                finished += file.size;
                continue;
            }
            handled = &file;
            auto got = model_fetch::download_file_from(shared.source.host, client, entry.folder, file, cancel, report);
            // A cancel that came after the last test of the flag still counts as one.
            if (cancel->load()) error = std::string(kCancelled);
            else if (!got) error = got.error();
            // The first failure ends the pack. Files finished before it stay and are skipped as
            // present on the next try.
            if (error) break;
            finished += file.size;
        }

        {
            // Clearing `current` and deleting the leftovers share one lock, so start_downloads
            // cannot judge the pack by files about to go.
            std::lock_guard lock(shared.state_lock);
            StoreState& s = shared.state;
            s.current.reset();
            if (s.stopping) {
                // The program ends: the side file stays for the next run to resume.
            } else if (error && *error == kCancelled) {
                // remove_pack may have deleted the pack's files before the rename put this one in
                // place, so it is removed again here.
                if (handled) remove_quietly(entry.folder / handled->file);
                for (const ModelFile& f : pack.files) remove_quietly(side_file(entry.folder, f));
            } else if (error) {
                s.errors.insert_or_assign(entry.id, *error);
            }
        }
        store.request_repaint();
    }
    // `running` was cleared after the last repaint, so one more lets the display see it.
    store.request_repaint();
}

}  // namespace vantorel::ui::model_store
