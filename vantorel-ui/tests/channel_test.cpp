/*
 * Tests the channel that carries values from sending threads to one receiver. Senders are copied
 * or moved into threads, a successful send runs the wake callback if one was given, and the
 * receiver polls with try_recv, which gives nullopt when nothing waits. Each end notices the loss
 * of the other: sends fail once the receiver is gone, and the receiver reports disconnected once
 * the last sender is gone and the queue is empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "vantorel/ui/app/channel.hpp"

namespace vantorel::ui {
namespace {

TEST(Channel, ManySendersOneReceiverInOrderPerSender) {
    std::atomic<int> wakes{0};
    auto [tx, rx] = channel<int>([&] { ++wakes; });
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([tx = tx, t] {
            // Sender and sequence share one int: 2057 is value 57 of sender 2. This works while i
            // stays below 1000.
            for (int i = 0; i < 100; ++i) EXPECT_TRUE(tx.send(t * 1000 + i));
        });
    for (auto& th : threads) th.join();
    std::vector<int> last(4, -1);
    int received = 0;
    while (auto v = rx.try_recv()) {
        const int sender = *v / 1000, i = *v % 1000;
        EXPECT_EQ(i, last[sender] + 1);
        last[sender] = i;
        ++received;
    }
    EXPECT_EQ(received, 400);
    EXPECT_EQ(wakes.load(), 400);
}

TEST(Channel, SendsFailOnceTheReceiverIsGone) {
    auto made = channel<std::shared_ptr<int>>();
    Sender<std::shared_ptr<int>> tx = made.first;
    auto waiting = std::make_shared<int>(1);
    {
        Receiver<std::shared_ptr<int>> rx = std::move(made.second);
        EXPECT_TRUE(tx.send(waiting));
        EXPECT_EQ(waiting.use_count(), 2);
    }
    // What waited was dropped with the receiver.
    EXPECT_EQ(waiting.use_count(), 1);
    EXPECT_FALSE(tx.send(waiting));
    EXPECT_EQ(waiting.use_count(), 1);
}

}  // namespace
}  // namespace vantorel::ui

namespace vantorel::ui {
namespace {

TEST(Channel, DisconnectedOnceEverySenderIsGoneAndTheQueueIsEmpty) {
    auto [tx, rx] = channel<int>();
    EXPECT_FALSE(rx.disconnected());
    std::optional<Sender<int>> copy(tx);
    Sender<int> moved = std::move(tx);
    EXPECT_TRUE(moved.send(1));
    {
        Sender<int> gone = moved;
        gone = *copy;  // assigning drops its own count
    }
    // Takes over the count held by *copy and gives up the one moved had; the emptied copy must not
    // count down again on reset.
    moved = std::move(*copy);
    copy.reset();
    EXPECT_FALSE(rx.disconnected()) << "one sender is left";
    {
        Sender<int> last = std::move(moved);
        EXPECT_TRUE(last.send(2));
    }
    EXPECT_FALSE(rx.disconnected()) << "two values wait";
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_FALSE(rx.disconnected());
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_TRUE(rx.disconnected());
}

TEST(Channel, AWorkersChannelIsToldFinishedFromSlow) {
    auto [tx, rx] = channel<int>();
    std::atomic<bool> go{false};
    // The closure owns the sole sender, so the sender dies with the thread and the receiver can
    // see the end after join.
    std::thread worker([tx = std::move(tx), &go] {
        while (!go.load()) std::this_thread::yield();
        (void)tx.send(7);
    });
    EXPECT_FALSE(rx.disconnected()) << "slow: still running";
    go = true;
    worker.join();
    EXPECT_FALSE(rx.disconnected());
    EXPECT_EQ(rx.try_recv(), 7);
    EXPECT_TRUE(rx.disconnected());
}

}  // namespace
}  // namespace vantorel::ui
