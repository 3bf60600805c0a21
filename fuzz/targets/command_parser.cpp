// The plain-language edit commands, on a recipe that already holds edits.

#include "fuzz_input.hpp"
#include "vantorel/ai/command.hpp"
#include "vantorel/contract/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel;
    const std::string_view text = fuzz::text(data, size);
    if (!is_valid_utf8(text)) return 0;  // agents and the window hand over UTF-8 only
    Recipe recipe;
    (void)ai::command::run_command(recipe, "warmer, more contrast");
    (void)ai::command::run_command(recipe, text);
    (void)Recipe::sanitize(recipe);
    return 0;
}
