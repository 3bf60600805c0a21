#pragma once

// What every target needs: the input as bytes or text and the entry point's declaration. Targets
// that work on files keep them in a testing::TempDir held for the run, so runs leave none behind.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vantorel::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }

}  // namespace vantorel::fuzz
