/*
 * Sets up logging first, then passes the arguments on and exits with run_main's result.
 */
#include <string>
#include <vector>

#include "vantorel/app/entry.hpp"
#include "vantorel/contract/log.hpp"

int main(int argc, char** argv) {
    vantorel::log::init_from_env();
    return vantorel::app::run_main(std::vector<std::string>(argv, argv + argc));
}
