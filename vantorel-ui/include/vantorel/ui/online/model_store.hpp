#pragma once

// The download store: the queue of model packs to download, the pack being downloaded with its
// progress and cancel flag, and the last failure of each pack, shared by the UI thread and the one
// download worker. The UI reads a pack's state every frame; the worker asks for repaints.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/ui/online/model_catalog.hpp"
#include "vantorel/ui/online/model_fetch.hpp"

namespace vantorel::ui::model_store {

// Where the packs come from: the model host and the catalogue the store works on.
struct Source {
    std::string_view host = model_catalog::model_host();
    std::span<const model_catalog::ModelPack> packs = model_catalog::packs();
    model_fetch::HttpSettings http{};
};

// A pack as the UI shows it.
struct PackState {
    enum class Kind : std::uint8_t { Missing, Queued, Downloading, Installed, Failed };
    Kind kind = Kind::Missing;
    float fraction = 0;  // of a pack downloading, 0 to 1
    std::string error;   // of a failed pack
    bool operator==(const PackState&) const = default;
};

// A cloneable handle to the shared store; the worker thread holds a clone while it runs.
class ModelStore {
public:
    explicit ModelStore(Source source = {});

    const Source& source() const;
    // The source's pack of that id; null for any other text.
    const model_catalog::ModelPack* pack(std::string_view id) const;
    // Every file of the pack not present in the folder can be downloaded from the source's host.
    bool can_download(const model_catalog::ModelPack& pack, const std::filesystem::path& models_dir) const;

    // Remembers the function that makes the UI draw a new frame (the window's wake); the first
    // non-empty one counts, later calls do nothing.
    void attach_context(const std::function<void()>& wake);
    // Asks the remembered UI context for a frame; nothing without one.
    void request_repaint() const;

    PackState pack_state(const std::filesystem::path& models_dir, const model_catalog::ModelPack& pack) const;
    // Takes the pack out of the queue, forgets its failure, cancels it when it is downloading and
    // deletes its files and side files.
    void remove_pack(const std::filesystem::path& models_dir, std::string_view id);

    // Ends the worker at its next cancel test and joins it: the file in progress keeps its side
    // file, nothing is recorded. For the owner going away; the store takes no downloads after.
    void stop();

    // The worker thread exists (for tests).
    bool running() const;

    struct Shared;

private:
    explicit ModelStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    friend void start_downloads(ModelStore& store, const std::filesystem::path& models_dir,
                                std::span<const std::string_view> ids);
    friend void download_worker(ModelStore store);
    std::shared_ptr<Shared> shared_;
};

// Queues the packs that are known, not queued, not downloading and not installed, and makes sure
// a worker runs. A worker that cannot be started fails the queued packs with its reason.
void start_downloads(ModelStore& store, const std::filesystem::path& models_dir, std::span<const std::string_view> ids);

// The sum of the pack's file sizes.
std::uint64_t pack_bytes(const model_catalog::ModelPack& pack);
// The pack's files not present in the folder, in catalogue order.
std::vector<std::string_view> missing_files(const model_catalog::ModelPack& pack, const std::filesystem::path& models_dir);
// The names joined for a sentence: "a", "a and b", "a, b and c".
std::string names_text(std::span<const std::string_view> names);

// Makes the models folder (with its parents) and opens it in the system's file browser
// (xdg-open; explorer on Windows) without waiting; failures are not reported.
void show_folder(const std::filesystem::path& models_dir);

// The worker thread's body: works the queue pack after pack until it is empty.
void download_worker(ModelStore store);

}  // namespace vantorel::ui::model_store
