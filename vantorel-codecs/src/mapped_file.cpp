/*
 * Maps a whole regular file privately and read-only, then closes the descriptor, which the mapping
 * does not need. Errors are collected in one variable so that every outcome after a successful
 * open passes the same close.
 */
#include "mapped_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::codecs {

std::expected<MappedFile, CodecError> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(CodecError::io(std::error_code(errno, std::generic_category())));
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) error = errno;
    else if (S_ISDIR(st.st_mode)) error = EISDIR;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    void* data = nullptr;
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap rejects length 0, so an empty file succeeds with a null pointer and size 0.
    if (error == 0 && size > 0) {
        data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            error = errno;
            data = nullptr;
        }
    }
    ::close(fd);
    if (error != 0) return std::unexpected(CodecError::io(std::error_code(error, std::generic_category())));
    return MappedFile(data, data ? size : 0);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

}  // namespace vantorel::codecs
