/*
 * Brings picture files into the catalog, either where they lie or after copying or moving them to
 * a destination folder. import_add_sources gathers the chosen paths in one shared ImportState.
 * import_thread then calls run_import, which collects the files, plans a free name for each,
 * places them and hands the final paths to the catalog; deliver puts the outcome back into the
 * shared state. That state is reached only through lock_state, which holds its mutex. Placing
 * never replaces an existing file, and a batch that stops early still catalogs what it has placed.
 */
#include "vantorel/ui/export/import_ui.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "vantorel/catalog/file_facts.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::ui::import_ui {

namespace fs = std::filesystem;

namespace {

// The components of a path without the empty one a trailing separator leaves, joined by NUL (a
// byte no component holds): equal keys for equal paths.
std::string path_key(const fs::path& path) {
    // "/a/b/" and "/a/b" give one key, while "a/bc" and "ab/c" differ thanks to the separator
    // byte. Only the text counts: links and ".." are not resolved, and case matters.
    std::string key;
    for (const fs::path& part : path) {
        if (part.empty()) continue;
        key += part.native();
        key += '\0';
    }
    return key;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z only, so the result does not depend on the locale and the bytes of UTF-8
        // characters stay as they are.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool regular_file_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The extension after the file name's last ".", when that "." is not its first character.
std::optional<std::string> extension_of(const std::string& name) {
    const auto dot = name.rfind('.');
    // "a.b.JPG" gives "JPG", "a." gives an empty extension, and ".jpg" gives none.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_picture_name(const std::string& name) {
    // Leaves out hidden names, such as the "._" companions macOS writes beside files on foreign
    // disks, which carry a picture's extension without being one.
    if (name.starts_with('.') && is_valid_utf8(name)) return false;
    const auto ext = extension_of(name);
    if (!ext || !is_valid_utf8(*ext)) return false;
    return catalog::kind_from_ext(ascii_lower(*ext)).has_value();
}

// One file's planned name and where its candidates go on from.
struct Planned {
    fs::path source;
    fs::path target;
    std::string stem;
    // Includes its dot, or is empty, so a candidate name is a plain joining of parts.
    std::string ext;
    // The number of the candidate in hand; 1 is the plain name without a suffix.
    std::uint64_t n = 1;
};

std::string candidate_name(const Planned& p) {
    return p.n == 1 ? p.stem + p.ext : fmt::format("{}-{}{}", p.stem, p.n, p.ext);
}

// Something, even a dangling link, is at the path (or its kind cannot be read).
bool taken_on_disk(const fs::path& path) {
    std::error_code ec;
    // When the kind cannot be read the type is not not_found, so the name counts as taken and is
    // avoided.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Moves `p` on to its next candidate that neither this batch nor the file system holds.
void next_candidate(Planned& p, const fs::path& destination, const std::unordered_set<std::string>& batch) {
    for (;;) {
        // Starts with the current `n`, so a caller whose target has just turned out to be taken
        // must raise `n` first. The name found is not added to `batch`; the callers do that.
        p.target = destination / candidate_name(p);
        if (!batch.contains(path_key(p.target)) && !taken_on_disk(p.target)) return;
        ++p.n;
    }
}

// The file's planned name parts: stem ("photo" when empty or not UTF-8) and "." + extension.
Planned planned_for(const fs::path& file) {
    const std::string name = file.filename().native();
    const auto ext = extension_of(name);
    // For "IMG.JPG" this keeps 7 - 3 - 1 = 3 characters, "IMG".
    std::string stem = ext ? name.substr(0, name.size() - ext->size() - 1) : name;
    if (stem.empty() || !is_valid_utf8(stem)) stem = "photo";
    return {file, {}, std::move(stem), ext && is_valid_utf8(*ext) ? "." + *ext : std::string(), 1};
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Copies the regular file's bytes into a new file at `to` (which must not exist).
std::expected<void, std::string> copy_bytes(const fs::path& from, const fs::path& to) {
    // Non-blocking, so that a FIFO put in the file's place opens without waiting for a writer.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return std::unexpected(errno_text(errno));
    struct stat info {};
    // The open descriptor is examined, not the path, so the file checked is the very one that gets
    // read.
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno ? errno : EINVAL;
        ::close(in);
        return std::unexpected(S_ISREG(info.st_mode) ? errno_text(error) : std::string("not a regular file"));
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    // O_EXCL makes the open fail if anything is at `to`. The new file takes the source's
    // permission bits, less the process's umask.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(in);
        return std::unexpected(errno_text(error));
    }
    int error = 0;
    // In the kernel where it can; a plain read and write loop where it cannot.
    bool kernel_copy = true;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        ssize_t n = -1;
        if (kernel_copy) {
            // Copies up to 1 GiB a call. The null offsets make both descriptors' own positions
            // advance, so if the loop changes over to read and write it goes on exactly where the
            // kernel stopped.
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernel_copy = false;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            // Zero is the end of the source; any positive count means there may be more.
            if (n == 0) break;
            continue;
        }
        n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        // A write may take fewer bytes than asked: if 4096 of 65536 go out, the next call starts
        // at byte 4096.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = errno;
                break;
            }
            done += w;
        }
        // The break above leaves only the inner loop; this one ends the copy.
        if (error) break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts too, unless an
    // earlier error is already held.
    if (::close(out) != 0 && !error) error = errno;
    // A partial file is removed, so a failure leaves nothing at `to`.
    if (error) {
        ::unlink(to.c_str());
        return std::unexpected(errno_text(error));
    }
    return {};
}

// Puts one file at its planned name or the next free one, never replacing a file; `batch` keeps
// the names of the whole batch. Move renames within one file system and copies across them,
// deleting the source once the copy is in place.
std::expected<fs::path, std::string> place(Planned& p, ImportMode mode, const fs::path& destination,
                                           std::unordered_set<std::string>& batch) {
    if (mode == ImportMode::Move) {
        for (;;) {
            const auto moved = files::move_no_replace(p.source, p.target);
            if (!moved) break;  // another file system, or another cause: copied below
            if (*moved) return p.target;
            // The planned name was taken after the plan was made. The new name is reserved in
            // `batch`, so no later file of this import is given it.
            ++p.n;
            next_candidate(p, destination, batch);
            batch.insert(path_key(p.target));
        }
    }
    // The bytes go to a temporary name first, so the target name never shows a half-copied file.
    const fs::path temporary = files::temporary_path(p.target);
    if (auto copied = copy_bytes(p.source, temporary); !copied) return std::unexpected(std::move(copied.error()));
    for (;;) {
        const auto moved = files::move_no_replace(temporary, p.target);
        if (!moved) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return std::unexpected(moved.error());
        }
        if (*moved) break;
        ++p.n;
        next_candidate(p, destination, batch);
        batch.insert(path_key(p.target));
    }
    // Only now, with the copy in place, may the source go. A failed delete is ignored and the file
    // still counts as placed.
    if (mode == ImportMode::Move) {
        std::error_code ignored;
        fs::remove(p.source, ignored);
    }
    return p.target;
}

ImportOutcome imported(catalog::Catalog& cat, const std::vector<fs::path>& files) {
    auto report = catalog::import::import_files(cat, files);
    if (!report) return std::unexpected(ImportFailure{report.error().text()});
    return std::move(*report);
}

}  // namespace

ImportMode mode_of(std::uint8_t stored) {
    // A number beyond the known modes falls back to the one that copies and moves nothing.
    return stored <= static_cast<std::uint8_t>(ImportMode::Move) ? static_cast<ImportMode>(stored)
                                                                 : ImportMode::LeaveInPlace;
}

std::string outcome_status(const ImportOutcome& outcome) {
    if (outcome)
        return fmt::format("Imported {} photos ({} already in catalog)", outcome->added.size(), outcome->skipped);
    if (outcome.error().placed > 0)
        return fmt::format("Import failed after {} of {} files: {}", outcome.error().placed, outcome.error().total,
                           outcome.error().text);
    return "Import failed: " + outcome.error().text;
}

LockedState lock_state() {
    // One state for the whole process, made at the first call. The lock lasts as long as the
    // returned object, and the mutex is not recursive, so a thread that still holds one must not
    // call this again.
    static std::mutex lock;
    static ImportState state;
    return LockedState(std::unique_lock(lock), state);
}

bool same_path(const fs::path& a, const fs::path& b) { return path_key(a) == path_key(b); }

void import_add_sources(const std::vector<fs::path>& paths) {
    LockedState state = lock_state();
    if (!state->sources) state->sources.emplace();
    std::vector<fs::path>& sources = *state->sources;
    for (const fs::path& path : paths)
        if (std::ranges::none_of(sources, [&](const fs::path& s) { return same_path(s, path); }))
            sources.push_back(path);
    const bool card = looks_like_camera_card(sources);
    // The first sources choose the mode: Copy for a camera card, otherwise LeaveInPlace. Later
    // ones can only turn LeaveInPlace into Copy when a card is among them; a mode of Copy or Move
    // stays.
    if (state->mode == kNoMode) state->mode = static_cast<std::uint8_t>(card ? ImportMode::Copy : ImportMode::LeaveInPlace);
    else if (state->mode == static_cast<std::uint8_t>(ImportMode::LeaveInPlace) && card)
        state->mode = static_cast<std::uint8_t>(ImportMode::Copy);
}

void walk_folder(const fs::path& folder, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    // Directory listings come in no fixed order; sorting by name bytes makes the import order
    // repeatable.
    std::ranges::sort(entries, [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const fs::path& entry : entries) {
        std::error_code kind_error;
        // Follows links, so a link to a picture is collected. A dangling one reads as not found
        // and matches neither branch below.
        const fs::file_status target = fs::status(entry, kind_error);
        if (kind_error && target.type() != fs::file_type::not_found) continue;  // its kind cannot be read
        if (fs::is_directory(target)) {
            std::error_code link_error;
            const bool link = fs::is_symlink(fs::symlink_status(entry, link_error));
            // Linked folders are not entered, since a link to a parent folder would make the walk
            // go round without end.
            if (!link || link_error) walk_folder(entry, out);
        } else if (fs::is_regular_file(target)) {
            out.push_back(entry);
        }
    }
}

bool looks_like_camera_card(const std::vector<fs::path>& sources) {
    for (const fs::path& source : sources) {
        // Both "/media/card/DCIM/100" and "/media/card" count as a card: the first through its own
        // path, the second through the folder it contains.
        for (const fs::path& part : source)
            if (ascii_iequal(part.native(), "DCIM")) return true;
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(source / "DCIM", ec))) return true;
    }
    return false;
}

std::vector<fs::path> collect_files(const std::vector<fs::path>& sources) {
    std::vector<fs::path> found;
    for (const fs::path& source : sources) {
        std::error_code ec;
        // Follows links, so a linked folder the user chose directly is walked, although links met
        // inside a walk are not.
        if (fs::is_directory(source, ec)) walk_folder(source, found);
        else if (regular_file_at(source)) found.push_back(source);
    }
    std::vector<fs::path> kept;
    std::unordered_set<std::string> seen;
    for (fs::path& file : found) {
        if (!is_picture_name(file.filename().native())) continue;
        // Choosing a folder and also one of its subfolders finds the same files twice; the first
        // find keeps its place in the order.
        if (!seen.insert(path_key(file)).second) continue;
        kept.push_back(std::move(file));
    }
    return kept;
}

// Plans one free target for each file and changes nothing on disk. Two files named IMG_1.JPG from
// different folders become "IMG_1.JPG" and "IMG_1-2.JPG" in an empty destination.
std::vector<std::pair<fs::path, fs::path>> plan_copies(const std::vector<fs::path>& files, const fs::path& destination) {
    std::unordered_set<std::string> batch;
    std::vector<std::pair<fs::path, fs::path>> out;
    out.reserve(files.size());
    for (const fs::path& file : files) {
        Planned p = planned_for(file);
        next_candidate(p, destination, batch);
        batch.insert(path_key(p.target));
        out.emplace_back(file, std::move(p.target));
    }
    return out;
}

Placed place_copies(const std::vector<std::pair<fs::path, fs::path>>& pairs, ImportMode mode, const fs::path& destination) {
    // Every planned name stays reserved for its own file.
    std::unordered_set<std::string> batch;
    // All names are reserved before the first file is placed; otherwise a file pushed off its own
    // name could take one planned for a later file.
    for (const auto& pair : pairs) batch.insert(path_key(pair.second));
    Placed placed;
    placed.targets.reserve(pairs.size());
    for (const auto& [source, target] : pairs) {
        Planned p = planned_for(source);
        // `n` starts at 1 again even when the planned target is "IMG-2.jpg". That does no harm: if
        // the target is taken, the search meets the reserved "IMG-2.jpg" and goes on to 3.
        p.target = target;
        auto put = place(p, mode, destination, batch);
        // The first failure stops the batch. `targets` then holds the files placed before it, in
        // the order of `pairs`.
        if (!put) {
            placed.failure.emplace(source, std::move(put.error()));
            break;
        }
        placed.targets.push_back(std::move(*put));
    }
    return placed;
}

ImportOutcome run_import(const fs::path& catalog_path, const std::vector<fs::path>& sources, ImportMode mode,
                         const std::optional<fs::path>& destination) {
    auto cat = catalog::Catalog::open(catalog_path);
    if (!cat) return std::unexpected(ImportFailure{cat.error().text()});
    const std::vector<fs::path> files = collect_files(sources);
    // Without copying, no destination is needed and the files join the catalog under their present
    // paths.
    if (mode == ImportMode::LeaveInPlace) return imported(*cat, files);
    if (!destination) return std::unexpected(ImportFailure{"Choose where the copies go."});
    std::error_code ec;
    fs::create_directories(*destination, ec);
    // Makes sure that what is there now really is a folder, and turns anything else into an error
    // of the same kind.
    if (!ec && !fs::is_directory(*destination, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return std::unexpected(ImportFailure{ec.message()});
    const auto pairs = plan_copies(files, *destination);
    Placed placed = place_copies(pairs, mode, *destination);
    if (placed.failure) {
        // What is in place already joins the catalog; the rest stays where it was.
        ImportFailure failure{catalog::path_text(placed.failure->first) + ": " + placed.failure->second,
                              placed.targets.size(), pairs.size()};
        // The files already placed are cataloged even so; if that fails too, its text is added to
        // the first error and does not replace it.
        if (!placed.targets.empty())
            if (auto report = catalog::import::import_files(*cat, placed.targets); !report)
                failure.text += "; " + report.error().text();
        return std::unexpected(std::move(failure));
    }
    return imported(*cat, placed.targets);
}

void deliver(ImportOutcome outcome) {
    LockedState state = lock_state();
    // Guarded so that a delivery without a counted start cannot wrap an unsigned counter.
    if (state->running > 0) --state->running;
    state->results.push_back(std::move(outcome));
}

void import_thread(fs::path catalog_path, std::vector<fs::path> sources, ImportMode mode,
                   std::optional<fs::path> destination, std::function<void()> wake) {
    // deliver has released the lock when it returns, so `wake` may call lock_state and already
    // finds the outcome there.
    deliver(run_import(catalog_path, sources, mode, destination));
    if (wake) wake();
}

}  // namespace vantorel::ui::import_ui
