#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

// An output file that appears only when complete: bytes go through one 8192-byte buffer into a
// temporary file in the target's folder; commit() flushes, syncs, closes and renames it over the
// target. Dropped without commit (or when commit fails) the temporary file is removed, so an earlier
// file at the target stays as it was.
class OutputFile {
public:
    static constexpr std::size_t kBufferSize = 8192;

    static std::expected<OutputFile, CodecError> create(const std::filesystem::path& target);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();

    // False once any write has failed; later writes do nothing.
    bool write(const void* data, std::size_t n);
    // For encoders that seek and read back (TIFF): the buffer is flushed first.
    off_t seek(off_t offset, int whence);
    ssize_t read(void* data, std::size_t n);
    off_t size();

    bool failed() const { return error_ != 0; }
    std::string error_text() const;

    std::expected<void, CodecError> commit();

    const std::filesystem::path& temporary_path() const { return temp_; }

private:
    OutputFile(int fd, std::filesystem::path target, std::filesystem::path temp);
    bool flush();
    bool write_all(const std::uint8_t* data, std::size_t n);
    void discard();

    int fd_ = -1;
    int error_ = 0;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::size_t used_ = 0;
    std::uint8_t buffer_[kBufferSize];
};

}  // namespace vantorel::codecs
