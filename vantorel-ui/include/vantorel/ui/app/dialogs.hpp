#pragma once

// The system's file and folder dialogs (GTK 3's GtkFileChooserNative), each run modally on the UI
// thread. A cancelled dialog gives nothing; a dialog that cannot be shown (no display) is an error,
// never a cancel. Tests script the answers instead and read back what was asked for.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::ui::dialogs {

// The status text of a dialog that could not be shown.
inline constexpr const char* kDialogFailed = "The file dialog could not be opened.";

// A named file-type filter: "Lightroom Catalog" for {"lrcat"} (extensions without the dot).
struct Filter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const Filter&) const = default;
};

enum class Kind : std::uint8_t { Folders, Files, Folder, File, Save };

// One dialog as asked for.
struct Request {
    Kind kind = Kind::File;
    std::optional<std::string> title;
    std::optional<Filter> filter;
    std::string proposed_name;  // Save only
    bool operator==(const Request&) const = default;
};

// The chosen paths (none: cancelled), or kDialogFailed.
using Answer = std::expected<std::vector<std::filesystem::path>, std::string>;

// Several folders; none when cancelled.
Answer pick_folders(std::optional<std::string> title = {});
// Several files.
Answer pick_files(std::optional<std::string> title = {}, std::optional<Filter> filter = {});
// One folder, one file; none when cancelled.
std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(std::optional<std::string> title = {});
std::expected<std::optional<std::filesystem::path>, std::string> pick_file(std::optional<std::string> title = {},
                                                                           std::optional<Filter> filter = {});
// Where to save, starting with `proposed_name`; the dialog asks before a file is replaced.
std::expected<std::optional<std::filesystem::path>, std::string> save_file(const std::string& proposed_name,
                                                                           std::optional<std::string> title = {},
                                                                           std::optional<Filter> filter = {});

// For tests: while a value lives, no dialog is shown; each call records its request and takes the
// next answer (a cancel once they run out). One at a time per process.
class Scripted {
public:
    explicit Scripted(std::vector<Answer> answers = {});
    ~Scripted();
    Scripted(const Scripted&) = delete;
    Scripted& operator=(const Scripted&) = delete;

    // Adds answers after those still waiting.
    void answer(Answer answer);
    void answer_paths(std::vector<std::filesystem::path> paths) { answer(Answer(std::move(paths))); }
    void answer_cancel() { answer(Answer(std::vector<std::filesystem::path>{})); }
    void answer_failure() { answer(Answer(std::unexpected(std::string(kDialogFailed)))); }
    // Every request so far, in order.
    std::vector<Request> requests() const;
};

}  // namespace vantorel::ui::dialogs
