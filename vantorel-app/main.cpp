#include <cstdio>
#include <string_view>

#include "vantorel/app/cli.hpp"
#include "vantorel/contract/log.hpp"

int main() {
    vantorel::log::init_from_env();
    std::string_view help = vantorel::app::cli::help_text();
    std::fwrite(help.data(), 1, help.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
