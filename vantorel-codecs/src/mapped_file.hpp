/*
 * Owns one mapping from open until destruction, giving access to it as a span of bytes. Ownership
 * can move into a new object but is never copied or assigned.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

// A regular file mapped read-only into memory (never a FIFO, device or folder).
class MappedFile {
public:
    static std::expected<MappedFile, CodecError> open(const std::filesystem::path& path);

    // Emptying the source leaves one owner, so the mapping is not released twice.
    MappedFile(MappedFile&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();

    // The span is valid as long as the mapping's current owner lives.
    std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vantorel::codecs
