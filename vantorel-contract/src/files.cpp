/*
 * Reads, replaces and moves files so that a failed step leaves the previous content in place.
 * Saving settings first tests the present file with the caller's reader, moves an unreadable one
 * aside, then writes through a temporary file that is renamed over the target. Private folders are
 * created under the system's temporary directory and are owned by one object at a time. Failures
 * come back as text or as an empty result.
 */
#include "vantorel/contract/files.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "vantorel/contract/log.hpp"

namespace vantorel::files {

namespace {

// Takes the error number as an argument because later calls, such as the cleanup in
// write_atomically, may change errno.
std::string os_error(std::string_view what, const std::filesystem::path& path, int err) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(err));
}

// write() may take only part of the data, so the loop goes on with the rest: of 10 bytes with 4
// taken, 6 remain. On false, errno still holds the reason for the caller.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal came before any byte was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

void sync_folder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which open() would refuse; it means the current
    // folder.
    const std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
    int dir = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::expected<void, std::string> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                  bool sync_folder_too) {
    auto temp = temporary_path(path);
    // O_EXCL makes this fail rather than write into a file that already has the temporary name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error("cannot create", temp, errno));
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an empty or partial file.
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    // Saved at once, since close() and unlink() below can overwrite errno.
    int err = errno;
    // close() can report a late write error. It counts only if nothing failed earlier, so the
    // first cause is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // Reached from a failed write, sync, close or rename; the target still has its old content and
    // only the temporary file is removed.
    if (!ok) {
        ::unlink(temp.c_str());
        return std::unexpected(os_error("cannot write", path, err));
    }
    // Make the rename itself durable; a failure here loses nothing already written.
    if (sync_folder_too) sync_folder(path.parent_path());
    return {};
}

std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    auto target = path;
    // tm_year counts from 1900 and tm_mon from 0, so 130 and 2 are printed as "203003". UTC keeps
    // the names independent of the local time zone.
    target += fmt::format(".damaged-{:04}{:02}{:02}T{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                          utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::error_code ec;
    std::filesystem::rename(path, target, ec);
    if (ec) return std::unexpected(fmt::format("cannot move {} aside: {}", path.string(), ec.message()));
    return target;
}

// True means moved, false means the target already exists and nothing was changed; other failures
// are errors.
std::expected<bool, std::string> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // These two mean that the flag or the call itself is not supported, so the link below is
    // tried; other errors are final.
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    // A file system without renameat2 flags: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        return std::unexpected(std::error_code(errno, std::generic_category()).message());
    }
    ::unlink(from.c_str());
    return true;
}

// An empty file gives an empty string, while nullopt means that the file could not be opened or
// read.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // libstdc++'s filebuf throws from a read that fails (a folder opens but cannot be read).
    try {
        std::string text;
        std::error_code ec;
        // The size only saves reallocations; the loop reads to the end whatever it says.
        if (const auto size = std::filesystem::file_size(path, ec); !ec) text.reserve(size);
        // The last read usually comes up short and reports failure, but gcount() keeps its bytes:
        // 70000 bytes arrive as 65536 and then 4464.
        std::array<char, 1 << 16> chunk;
        while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) text.append(chunk.data(), in.gcount());
        if (in.bad()) return std::nullopt;
        return text;
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
}

std::expected<void, std::string> save_settings_file(const std::filesystem::path& path, std::string_view bytes,
                                                    const std::function<bool(std::string_view)>& reads,
                                                    std::filesystem::path* kept_as) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        auto present = read_file(path);
        if (!present || !reads(*present)) {
            auto aside = move_aside(path);
            // If the unreadable file cannot be moved, the save stops here, because writing on
            // would destroy it.
            if (!aside) return std::unexpected(aside.error());
            log::get("vantorel_contract::files")
                ->warn("{} did not read; kept as {}", path.string(), aside->filename().string());
            // Set only when a file was moved aside; otherwise the caller's path is left as it was.
            if (kept_as) *kept_as = *aside;
        }
    }
    return write_atomically(path, bytes);
}

// Stays in the output's folder because rename() cannot cross file systems. The process id
// separates processes and the counter separates calls within one: "out/a.jpg" in process 41 first
// gives "out/.a.jpg.vantorel-41-0.part".
std::filesystem::path temporary_path(const std::filesystem::path& output) {
    static std::atomic<std::uint64_t> counter{0};
    const std::string name = fmt::format(".{}.vantorel-{}-{}.part", output.filename().string(),
                                         static_cast<long>(::getpid()), counter.fetch_add(1));
    return output.parent_path() / name;
}

bool is_private_folder(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat() does not follow a symbolic link, so a link to a folder fails S_ISDIR. The folder
    // must also belong to the effective user and have exactly the permissions 0700.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 0777) == 0700;
}

std::expected<PrivateFolder, std::string> PrivateFolder::make(std::string_view prefix) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(fmt::format("io error: {}", ec.message()));
    // mkdtemp() replaces the six X characters in this buffer, so afterwards the string holds the
    // real folder name. It creates the folder with mode 0700.
    std::string name = (temp / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) return std::unexpected(fmt::format("io error: {}", std::strerror(errno)));
    return PrivateFolder(std::filesystem::path(name));
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    // Without this test, assigning an object to itself would delete its own folder.
    if (this != &other) {
        remove();
        // Leaves the other object with an empty path, so only this one removes the folder.
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

// An empty path means that no folder is owned, which makes a second call do nothing. Removal
// errors are dropped, and the path is cleared even then.
void PrivateFolder::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

}  // namespace vantorel::files
