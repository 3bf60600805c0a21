// DNG camera profiles (".dcp"): the directory reader, then the profile evaluated as the engine's
// table (matrices, hue/saturation and look tables, tone curve).

#include "fuzz_input.hpp"
#include "vantorel/codecs/color/dcp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel::codecs;
    auto profile = dcp::parse(vantorel::fuzz::bytes(data, size));
    if (profile) (void)dcp::profile_to_lut(*profile, 9);
    return 0;
}
