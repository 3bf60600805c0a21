// ".cube" LUT files.

#include "fuzz_input.hpp"
#include "vantorel/codecs/color/lut.hpp"

// Parses the input bytes as text with no UTF-8 check, ignoring the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vantorel::codecs::lut::parse(vantorel::fuzz::text(data, size));
    return 0;
}
