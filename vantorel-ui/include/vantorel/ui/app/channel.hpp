#pragma once

// A small multi-producer, single-consumer channel: unbounded, the receiver never blocks, a send
// fails once the receiver is gone, an optional hook runs after each send (to wake a window), and
// the receiver can tell when every sender is gone.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantorel::ui {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
    std::size_t senders = 0;  // sending ends alive, counted under the mutex
    std::function<void()> wake;
};
}  // namespace detail

// A sending end; copies share the channel and may live on any thread.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { count(+1); }
    Sender(const Sender& other) : state_(other.state_) { count(+1); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            count(-1);
            state_ = other.state_;
            count(+1);
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            count(-1);
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { count(-1); }

    // False when the receiving end is gone; the value is dropped then.
    bool send(T value) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        if (state_->wake) state_->wake();
        return true;
    }

private:
    void count(int step) {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->senders = step > 0 ? state_->senders + 1 : state_->senders - 1;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end; one owner. Dropping it makes every later send fail and drops what waits.
template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The oldest value waiting, or none; never blocks.
    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    // Every sending end is gone and nothing waits: nothing will ever arrive (a finished worker,
    // told from a slow one).
    bool disconnected() const {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }

private:
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::function<void()> wake = {}) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->wake = std::move(wake);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vantorel::ui
