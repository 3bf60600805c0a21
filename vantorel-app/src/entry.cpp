#include "vantorel/app/entry.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "vantorel/ai/models_folder.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/app/cli.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/contract/text.hpp"

namespace vantorel::app {

std::filesystem::path data_folder() {
    const char* home = std::getenv("HOME");
    if (home && is_valid_utf8(home))
        return std::filesystem::path(home) / "Library/Application Support/Vantorel Studio Native";
    return ".vantorel-native";
}

int run_main(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (!is_valid_utf8(a)) {
            std::cerr << "error: an argument is not valid Unicode\n";
            return 101;
        }
    auto catalog = option_value(args, "--catalog").value_or((data_folder() / "catalog.sqlite").string());
    std::optional<std::filesystem::path> models_option;
    if (auto m = option_value(args, "--models")) models_option = *m;
    auto models = ai::startup_models_dir(models_option, ai::executable_path());
    auto cli = std::ranges::find(args, "cli");
    if (cli != args.end()) {
        std::vector<std::string> rest(cli + 1, args.end());
        auto result = cli::run(catalog, models, rest, std::cout);
        std::cout.flush();
        if (!result) {
            std::cerr << "error: " << result.error() << '\n';
            return 1;
        }
        return 0;
    }
    std::cerr << "The window is not part of this build yet; use vantorel-native cli help\n";
    return 2;
}

}  // namespace vantorel::app
