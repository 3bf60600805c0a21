// The JSON text reader and writer: whatever parses writes out and parses again to the same value.

#include <cstdlib>

#include "fuzz_input.hpp"
#include "vantorel/contract/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel;
    auto value = json::parse(fuzz::text(data, size));
    if (!value) return 0;
    auto again = json::parse(json::to_string(*value));
    if (!again || !(*again == *value)) std::abort();
    return 0;
}
