// The readers of typed values: decimals with and without words, whole numbers, export option texts.

#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "vantorel/contract/export_request.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel;
    const std::string_view text = fuzz::text(data, size);
    (void)parse_decimal(text);
    (void)parse_decimal(text, DecimalWords::Accept);
    (void)parse_whole(text, 1'000'000);
    (void)ascii_lower(text);
    if (is_valid_utf8(text)) (void)trim_unicode(text);
    // The command line's export options: the input split at NUL bytes into arguments.
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\0') {
            args.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    const json::Object request = command_line_export_request(args, "jpeg");
    (void)read_export_request(json::Value(request), ExportRoad::CommandLine);
    return 0;
}
