/*
 * Runs two threads, each with its own connection to one catalog file, through 200 rounds of saves
 * and reads, then checks that no call failed and no save was lost. The threads write to private
 * photos and to a common one, so their writes meet on the same rows. Problems are collected as
 * texts and judged only after both threads have been joined. A fresh connection then compares the
 * row counts and revisions with what the rounds must add up to.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;

// The value changes with the round, so the last save can be told from earlier ones: round 199
// stores 0.199.
Recipe recipe_with_exposure(int i) {
    Recipe r;
    Edit e;
    e.id = "n100";
    e.tool = "light";
    e.params.insert_or_assign("exposure", i / 1000.0);
    r.edits.push_back(e);
    return r;
}

// Each thread saves its own photo and a shared one, and reads the other's, on its own connection.
TEST(CatalogConcurrency, TwoConnectionsSaveAndReadAtOnceWithoutLockErrors) {
    TempDir dir;
    const auto path = dir / "catalog.sqlite";
    {
        // This connection closes with its block, before the threads open theirs. The photos get
        // ids 1, 2 and 3 in insert order, which the threads rely on.
        Catalog setup = open_or_fail(path);
        for (const char* p : {"/p/a.jpg", "/p/b.jpg", "/p/shared.jpg"}) insert_photo(setup.conn(), p);
    }
    constexpr int kThreads = 2;
    constexpr int kRounds = 200;
    std::atomic<int> ready{0};
    // Sized before the threads start and never resized, so a thread can append to its own element
    // without a lock.
    std::vector<std::vector<std::string>> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto& errs = errors[static_cast<std::size_t>(t)];
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            auto cat = Catalog::open(path);
            if (!cat) {
                errs.push_back("open: " + cat.error().text());
                return;
            }
            const std::int64_t own = t + 1;
            // Thread 0 owns photo 1 and reads 2; thread 1 owns 2 and reads 1.
            const std::int64_t other = 2 - t;
            for (int i = 0; i < kRounds; ++i) {
                if (auto r = cat->save_recipe(own, recipe_with_exposure(i), "step " + std::to_string(i)); !r)
                    errs.push_back("save: " + r.error().text());
                if (auto r = cat->save_recipe(3, recipe_with_exposure(i), "shared"); !r)
                    errs.push_back("save shared: " + r.error().text());
                if (auto r = cat->load_recipe(other); !r) errs.push_back("load: " + r.error().text());
                if (auto r = cat->history(other); !r) errs.push_back("history: " + r.error().text());
                if (i % 20 == 0) {
                    if (auto r = cat->save_snapshot(own, "s", recipe_with_exposure(i)); !r)
                        errs.push_back("snapshot: " + r.error().text());
                }
            }
            if (auto r = cat->load_recipe(own); !r || *r != Recipe::sanitize(recipe_with_exposure(kRounds - 1)))
                errs.push_back("own recipe is not the last saved one");
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(errors[static_cast<std::size_t>(t)], std::vector<std::string>{}) << "thread " << t;

    Catalog cat = open_or_fail(path);
    // Photo 3 gets 200 saves from both threads, hence 400.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT photo || ':' || COUNT(*) FROM history GROUP BY photo ORDER BY photo"),
              (std::vector<std::string>{"1:200", "2:200", "3:400"}));
    // Revisions start at 1, so 200 saves end at 201; snapshots do not raise them.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT id || ':' || rev || ':' || recipe_rev FROM photo ORDER BY id"),
              (std::vector<std::string>{"1:201:201", "2:201:201", "3:401:401"}));
    // Rounds 0, 20, up to 180 make ten snapshots a thread.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM snapshot"), 20);
}

}  // namespace
