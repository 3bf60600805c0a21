#include "vantorel/testing/xvfb.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

namespace vantorel::testing {

std::expected<std::unique_ptr<Xvfb>, std::string> Xvfb::start() {
    auto child = codecs::process::Child::spawn(
        "Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
        codecs::process::Output::Pipe, codecs::process::Output::Discard);
    if (!child) return std::unexpected("Xvfb does not start (package xvfb): " + child.error().message());
    // The number arrives with a line feed once the server is ready.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::unexpected("Xvfb gave no display number within 20 s");
        pollfd fd{child->stdout_fd(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        if (::read(child->stdout_fd(), &c, 1) != 1) return std::unexpected("Xvfb ended before it gave a display");
        number += c;
    }
    number.pop_back();
    if (number.empty() || !std::isdigit(static_cast<unsigned char>(number.front())))
        return std::unexpected("Xvfb wrote no display number: " + number);
    return std::unique_ptr<Xvfb>(new Xvfb(std::move(*child), ":" + number));
}

Xvfb::Xvfb(codecs::process::Child child, std::string display) : child_(std::move(child)), display_(std::move(display)) {}

Xvfb::~Xvfb() {
    ::kill(child_.pid(), SIGTERM);
    child_.wait();
}

}  // namespace vantorel::testing
