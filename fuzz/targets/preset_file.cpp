// Preset files as users share them.

#include "fuzz_input.hpp"
#include "vantorel/contract/preset_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vantorel::preset_file::from_json(vantorel::fuzz::text(data, size));
    return 0;
}
