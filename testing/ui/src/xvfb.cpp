/*
 * Runs a private X server for UI tests and drives windows on it through xdotool. The server is
 * started first, and its display string is then passed to every xdotool run, so the searches and
 * key presses reach that server rather than the desktop's. Destroying the server object ends the
 * process, so it must outlive the programs shown on it. Waits for windows and for the server's
 * start have time limits and report failure through the return value.
 */
#include "vantorel/testing/xvfb.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "vantorel/testing/process.hpp"

namespace vantorel::testing {

std::expected<std::unique_ptr<Xvfb>, std::string> Xvfb::start() {
    auto child = codecs::process::Child::spawn(
        "Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
        codecs::process::Output::Pipe, codecs::process::Output::Discard);
    if (!child) return std::unexpected("Xvfb does not start (package xvfb): " + child.error().message());
    // The number arrives with a line feed once the server is ready.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads one byte per round up to the line feed, so a number that arrives in pieces, such as
    // "9" and then "9\n", is still joined whole.
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Leaving at zero also keeps a negative timeout from poll, which would wait without limit.
        if (left.count() <= 0) return std::unexpected("Xvfb gave no display number within 20 s");
        pollfd fd{child->stdout_fd(), POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check instead of failing at
        // once.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        if (::read(child->stdout_fd(), &c, 1) != 1) return std::unexpected("Xvfb ended before it gave a display");
        number += c;
    }
    number.pop_back();
    // A lone line feed leaves the string empty, so that is tested before front() is read.
    if (number.empty() || !std::isdigit(static_cast<unsigned char>(number.front())))
        return std::unexpected("Xvfb wrote no display number: " + number);
    return std::unique_ptr<Xvfb>(new Xvfb(std::move(*child), ":" + number));
}

Xvfb::Xvfb(codecs::process::Child child, std::string display) : child_(std::move(child)), display_(std::move(display)) {}

Xvfb::~Xvfb() {
    ::kill(child_.pid(), SIGTERM);
    // Waiting after the signal collects the ended process, so no zombie stays behind.
    child_.wait();
}

// Returns the first visible window whose id differs from `main`, compared as text, so `main` must
// be written the way xdotool prints ids. A failed search simply yields no ids and is tried again
// after 200 ms.
std::optional<std::string> other_window(const Xvfb& x, const std::string& main) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        const auto r = run_process({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", ".*"}, {x.display_variable()});
        std::istringstream ids(r.out);
        std::string id;
        while (std::getline(ids, id))
            if (!id.empty() && id != main) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

std::expected<void, std::string> choose_in_chooser(const Xvfb& x, const std::string& title,
                                                   const std::filesystem::path& path) {
    const std::string display = x.display_variable();
    // The title becomes part of a regular expression, so characters such as "(" or "." in it act
    // as pattern syntax. --sync waits for a match, and timeout turns an endless wait into a
    // non-zero status.
    const auto found = run_process(
        {"/usr/bin/timeout", "30", "/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"},
        {display});
    if (found.status != 0) return std::unexpected("no chooser appeared: " + found.err);
    // With several matches the first id is taken; without a line feed, find gives npos and the
    // whole output is kept.
    const std::string chooser = found.out.substr(0, found.out.find('\n'));
    // The order matters: the window needs focus before the keys, and the path must be typed before
    // Return confirms it.
    const std::vector<std::vector<std::string>> steps = {
        {"windowfocus", "--sync", chooser},
        {"mousemove", "--window", chooser, "40", "59", "click", "1"},
        {"key", "--window", chooser, "ctrl+l"},
        {"type", "--window", chooser, path.string()},
        {"key", "--window", chooser, "Return"},
    };
    for (const auto& step : steps) {
        std::vector<std::string> argv{"/usr/bin/xdotool"};
        argv.insert(argv.end(), step.begin(), step.end());
        const auto r = run_process(argv, {display});
        if (r.status != 0) return std::unexpected("xdotool " + step.front() + " failed: " + r.err);
        // Gives the chooser time to react before the next input, as xdotool does not wait for the
        // program to handle a key.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Success means each xdotool call exited with 0, not that the chooser accepted the path.
    return {};
}

}  // namespace vantorel::testing
