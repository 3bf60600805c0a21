#pragma once

#include <string>
#include <vector>

namespace vantorel::testing {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with the arguments (argv[0] is the program's path), the extra environment entries
// ("NAME=value") added to this process's, standard input empty; waits and collects both outputs.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                          const std::string& input = {});

}  // namespace vantorel::testing
