#pragma once

#include <string>
#include <vector>

namespace vantorel::testing {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
    long peak_kib = 0;  // the child's largest resident size (getrusage's ru_maxrss)
};

// Runs a program with the arguments (argv[0] is the program's path), the extra environment entries
// ("NAME=value", replacing this process's NAME; a bare "NAME" removes it) over this process's,
// standard input empty; waits and collects both outputs.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                          const std::string& input = {});

// A child process talked to line by line: lines written to its standard input, lines read from its
// standard output; its standard error is collected when it ends.
class LineProcess {
public:
    explicit LineProcess(const std::vector<std::string>& argv);
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    // Writes the text and a line feed.
    void write_line(const std::string& line);
    // The next output line without its line feed; empty with `ok` false when the output ended or
    // nothing came within the timeout.
    std::string read_line(bool* ok = nullptr, int timeout_ms = 120000);
    // Writes the line and reads one line back.
    std::string request(const std::string& line);
    // Closes the child's input and waits for it: the exit status, with the rest of both outputs.
    ProcessResult finish();

private:
    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_;
    std::string errors_;
};

}  // namespace vantorel::testing
