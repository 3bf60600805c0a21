// XMP sidecars: the well-formedness check, the value reader and the merge writer.

#include "fuzz_input.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/contract/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel::catalog;
    const std::string_view text = vantorel::fuzz::text(data, size);
    if (!vantorel::is_valid_utf8(text)) return 0;  // the file reader refuses such sidecars first
    const bool well_formed = xmp::is_well_formed_xml(text);
    const XmpFields fields = xmp::parse_sidecar(text);
    if (well_formed)
        if (auto merged = xmp::write_sidecar(text, fields)) (void)xmp::parse_sidecar(*merged);
    return 0;
}
