/*
 * Reads a regular file, or just its beginning, into an owned vector. Both public functions go
 * through read_up_to, which opens the path, asks fstat what was opened, sizes the vector from that
 * and then loops over read. Failures come back as a CodecError built from an error code, and the
 * descriptor is closed on each way out by a small owning class.
 */
#include "file_io.hpp"

#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::codecs {

namespace {

// Takes errno as it stands, so it must run before another call can change it; a return statement
// builds this value before the Fd destructor calls close.
CodecError last_os_error() { return CodecError::io(std::error_code(errno, std::generic_category())); }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::expected<std::vector<std::uint8_t>, CodecError> read_up_to(const std::filesystem::path& path,
                                                                std::size_t limit, bool whole) {
    // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO, so that the type
    // check below is reached.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(last_os_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_os_error());
    // Never read from a FIFO, device or folder.
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(CodecError::io(S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                                                  : std::make_error_code(std::errc::invalid_argument)));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (whole) {
        if (size > std::numeric_limits<std::size_t>::max() / 2) {
            return std::unexpected(CodecError::io(std::make_error_code(std::errc::file_too_large)));
        }
        limit = static_cast<std::size_t>(size);
    }
    // The smaller of the two: a limit of 64 on a 10-byte file allocates 10 bytes. Bytes appended
    // after fstat are not read.
    std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(limit, size));
    std::size_t done = 0;
    // read may deliver less than asked for, so it continues at the offset reached so far.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        if (n == 0) break;  // the file shrank while being read
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, CodecError> read_file_prefix(const std::filesystem::path& path,
                                                                      std::size_t limit) {
    return read_up_to(path, limit, false);
}

std::expected<std::vector<std::uint8_t>, CodecError> read_file(const std::filesystem::path& path) {
    return read_up_to(path, 0, true);
}

}  // namespace vantorel::codecs
