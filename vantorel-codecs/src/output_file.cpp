/*
 * Collects output in a buffer and passes it to a temporary file, which commit puts in the target's
 * place. write fills the buffer, flush hands it to write_all, and seek, read and size flush first
 * so that the file position matches what was written. The first failure stays in error_ and makes
 * later writes and flushes fail. After commit fd_ is -1 whatever the outcome, so the destructor
 * has nothing left to discard.
 */
#include "output_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vantorel::codecs {

namespace {

// The process id separates processes and the counter separates files within one, as in
// ".a.png.tmp-123-0". Staying in the target's folder lets rename replace the target in one step.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.parent_path() /
           fmt::format(".{}.tmp-{}-{}", target.filename().string(), ::getpid(), counter.fetch_add(1));
}

CodecError os_error(int code) { return CodecError::io(std::error_code(code, std::generic_category())); }

}  // namespace

std::expected<OutputFile, CodecError> OutputFile::create(const std::filesystem::path& target) {
    // A path ending in a slash has no file name and can only mean a folder.
    if (target.filename().empty()) return std::unexpected(os_error(EISDIR));
    auto temp = temporary_beside(target);
    // O_EXCL fails if the name already exists instead of writing into that file; O_RDWR is needed
    // for read().
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error(errno));
    return OutputFile(fd, target, std::move(temp));
}

OutputFile::OutputFile(int fd, std::filesystem::path target, std::filesystem::path temp)
    : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(other.fd_), error_(other.error_), target_(std::move(other.target_)), temp_(std::move(other.temp_)),
      used_(other.used_) {
    std::memcpy(buffer_, other.buffer_, used_);
    // Without this the moved-from object's destructor would close and unlink the file the new
    // object is writing.
    other.fd_ = -1;
    other.used_ = 0;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temp_.c_str());
    fd_ = -1;
}

bool OutputFile::write_all(const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd_, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        // A write that takes nothing would repeat forever, so it is reported as an I/O error.
        if (done == 0) {
            error_ = EIO;
            return false;
        }
        // A partial write continues behind the bytes taken: 5000 of 8192 leaves 3192.
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

bool OutputFile::flush() {
    if (error_ != 0 || fd_ < 0) return false;
    if (used_ == 0) return true;
    const bool ok = write_all(buffer_, used_);
    used_ = 0;
    return ok;
}

bool OutputFile::write(const void* data, std::size_t n) {
    if (error_ != 0 || fd_ < 0) return false;
    if (n == 0) return true;  // data may be null then; memcpy must not see it
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // An exactly full buffer waits for the next call: with 8000 bytes held, 192 more fit and 193
    // force a flush.
    if (used_ + n <= kBufferSize) {
        std::memcpy(buffer_ + used_, bytes, n);
        used_ += n;
        return true;
    }
    if (!flush()) return false;
    // Large blocks skip the buffer; the flush above keeps the bytes in order.
    if (n >= kBufferSize) return write_all(bytes, n);
    std::memcpy(buffer_, bytes, n);
    used_ = n;
    return true;
}

off_t OutputFile::seek(off_t offset, int whence) {
    // Bytes still in the buffer belong at the old position and must be written before it changes.
    if (!flush()) return -1;
    const off_t at = ::lseek(fd_, offset, whence);
    if (at < 0) error_ = errno;
    return at;
}

ssize_t OutputFile::read(void* data, std::size_t n) {
    if (!flush()) return -1;
    const ssize_t got = ::read(fd_, data, n);
    if (got < 0) error_ = errno;
    return got;
}

off_t OutputFile::size() {
    if (!flush()) return -1;
    // The position is noted and restored, because finding the end moves it.
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (here < 0 || end < 0 || ::lseek(fd_, here, SEEK_SET) < 0) {
        error_ = errno;
        return -1;
    }
    return end;
}

std::string OutputFile::error_text() const { return std::error_code(error_, std::generic_category()).message(); }

std::expected<void, CodecError> OutputFile::commit() {
    if (fd_ < 0) return std::unexpected(os_error(EBADF));
    if (!flush()) {
        const int e = error_;
        discard();
        return std::unexpected(os_error(e));
    }
    int e = 0;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(fd_) != 0) e = errno;
    if (::close(fd_) != 0 && e == 0) e = errno;
    // Set even if close failed, so that the descriptor is not closed a second time.
    fd_ = -1;
    if (e == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) e = errno;
    if (e != 0) {
        ::unlink(temp_.c_str());
        return std::unexpected(os_error(e));
    }
    const auto folder = target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the rename itself durable. Its failure is not reported, as the new
    // file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace vantorel::codecs
