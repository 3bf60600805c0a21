// Several processes writing one catalog: two editors at once, and an editor killed at random moments.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

extern char** environ;

namespace {

using namespace vantorel;
using app_test::exec_sql;
using vantorel::testing::run_process;

std::string edit_line(int id, std::string_view tool, std::string_view params) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"photo_edit","arguments":{"id":1,"tool":")" + std::string(tool) +
           R"(","params":)" + std::string(params) + "}}}\n";
}

// The value of a parameter of the recipe's first edit of the tool; NaN when absent.
double param_of(const Recipe& r, std::string_view tool, std::string_view key) {
    for (const Edit& e : r.edits)
        if (e.tool == tool)
            if (const json::Value* v = e.params.find(key); v && v->as_number()) return v->as_number()->to_f64();
    return std::nan("");
}

// One text or integer of the first row of a query.
std::string sql_text(const std::filesystem::path& catalog, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(catalog.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    std::string out = "<no row>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        out = text ? reinterpret_cast<const char*>(text) : "<null>";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// A child started on the given input file; its standard output read until it is killed.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child spawn_with_input(const std::vector<std::string>& argv, const std::filesystem::path& input) {
    Child c;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return c;  // no other child inherits it
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&c.pid, args[0], &actions, nullptr, args.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    c.out = pipe_fds[0];
    return c;
}

// Reads what the child writes until `deadline`, then kills it with SIGKILL and reads the rest.
std::string read_then_kill(Child& c, std::chrono::steady_clock::time_point deadline) {
    std::string got;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{c.out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(c.out, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(c.pid, SIGKILL);
    for (ssize_t n; (n = ::read(c.out, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(c.out);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    return got;
}

// Runs the child to its end; its exit status (-1 when killed) and standard output.
std::pair<int, std::string> run_with_input(const std::vector<std::string>& argv, const std::filesystem::path& input) {
    Child c = spawn_with_input(argv, input);
    if (c.pid <= 0) return {-1, ""};
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(c.out, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(c.out);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, got};
}

class Writers : public ::testing::Test {
protected:
    void SetUp() override {
        catalog_ = dir_ / "catalog.sqlite";
        pics_ = dir_ / "pics";
        std::filesystem::create_directories(pics_);
        for (int i = 0; i < 6; ++i) app_test::write_jpeg(pics_ / ("IMG_" + std::to_string(i) + ".jpg"), 24, 16);
        ASSERT_TRUE(catalog::Catalog::open(catalog_));
        exec_sql(catalog_, "INSERT OR REPLACE INTO meta(key, value) VALUES ('mcp', '1')");
    }

    std::vector<std::string> server_args() const {
        return {VANTOREL_NATIVE, "--catalog", catalog_.string(), "cli", "mcp"};
    }

    void import_pictures() {
        auto r = run_process({VANTOREL_NATIVE, "--catalog", catalog_.string(), "cli", "import", pics_.string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    vantorel::testing::TempDir dir_;
    std::filesystem::path catalog_, pics_;
};

// Two writers, each setting its own tool's value from 1 to kEdits on photo 1 at the same time,
// either two agent servers or an agent server and the command line.
TEST_F(Writers, TwoProcessesEditingOnePhotoKeepEveryEdit) {
    constexpr int kEdits = 30;
    import_pictures();
    for (const bool with_cli : {false, true}) {
        SCOPED_TRACE(with_cli ? "agent server and command line" : "two agent servers");
        exec_sql(catalog_, "DELETE FROM history; DELETE FROM recipe;");
        std::string light, balance;
        for (int i = 1; i <= kEdits; ++i) {
            light += edit_line(i, "light", R"({"contrast":)" + std::to_string(i) + "}");
            balance += edit_line(i, "balance", R"({"tint":)" + std::to_string(i) + "}");
        }
        const std::filesystem::path light_in = dir_ / "light.jsonl", balance_in = dir_ / "balance.jsonl";
        std::ofstream(light_in) << light;
        std::ofstream(balance_in) << balance;
        // Both children run on their own pipes (closed on exec), so neither holds the other's open.
        std::pair<int, std::string> first, second;
        std::thread a([&] { first = run_with_input(server_args(), light_in); });
        std::thread b([&] {
            if (!with_cli) {
                second = run_with_input(server_args(), balance_in);
                return;
            }
            for (int i = 1; i <= kEdits; ++i) {
                second = run_with_input({VANTOREL_NATIVE, "--catalog", catalog_.string(), "cli", "edit", "1", "balance",
                                         "tint=" + std::to_string(i)},
                                        "/dev/null");
                if (second.first != 0) return;
            }
        });
        a.join();
        b.join();
        ASSERT_EQ(first.first, 0);
        ASSERT_EQ(second.first, 0) << second.second;
        EXPECT_EQ(first.second.find("isError"), std::string::npos) << first.second;
        EXPECT_EQ(second.second.find("isError"), std::string::npos) << second.second;

        auto cat = catalog::Catalog::open(catalog_);
        ASSERT_TRUE(cat);
        auto recipe = cat->load_recipe(1);
        ASSERT_TRUE(recipe);
        EXPECT_EQ(param_of(*recipe, "light", "contrast"), kEdits);
        EXPECT_EQ(param_of(*recipe, "balance", "tint"), kEdits);
        EXPECT_EQ(sql_text(catalog_, "SELECT COUNT(*) FROM history WHERE photo = 1"), std::to_string(2 * kEdits));
        // Every step of the history holds the other writer's latest value too: the values of each tool
        // never go down from one step to the next.
        auto steps = cat->history(1);
        ASSERT_TRUE(steps);
        double last_light = 0, last_balance = 0;
        for (auto it = steps->rbegin(); it != steps->rend(); ++it) {
            const double l = param_of(it->recipe, "light", "contrast"), t = param_of(it->recipe, "balance", "tint");
            if (!std::isnan(l)) {
                EXPECT_GE(l, last_light) << it->id;
                last_light = l;
            } else {
                EXPECT_EQ(last_light, 0) << "a step lost the light edit: " << it->id;
            }
            if (!std::isnan(t)) {
                EXPECT_GE(t, last_balance) << it->id;
                last_balance = t;
            } else {
                EXPECT_EQ(last_balance, 0) << "a step lost the balance edit: " << it->id;
            }
        }
    }
}

int kill_rounds() {
    if (const char* n = std::getenv("VANTOREL_CRASH_KILLS")) return std::max(1, std::atoi(n));
    return 50;
}

// A child importing a folder and then editing photo 1 is killed with SIGKILL at a random moment,
// again and again on one catalog: the file stays sound, and every edit it acknowledged reads back.
TEST_F(Writers, SigkillAtRandomMomentsLosesNoAcknowledgedEdit) {
    constexpr int kEditsPerRound = 400;
    const int rounds = kill_rounds();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_ms(0, 250);
    import_pictures();  // photo 1 exists before the first kill
    std::uint64_t acknowledged_total = 0;
    int rounds_with_acks = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // New files every round, so that the kill may fall into an import as well.
        app_test::write_jpeg(pics_ / ("NEW_" + std::to_string(round) + ".jpg"), 16, 16);
        const std::filesystem::path input = dir_ / "input.jsonl";
        {
            std::ofstream in(input);
            in << R"({"jsonrpc":"2.0","id":0,"method":"tools/call","params":{"name":"import_photos","arguments":{"paths":[")"
               << pics_.string() << R"("]}}})" << '\n';
            for (int k = 1; k <= kEditsPerRound; ++k) in << edit_line(k, "light", R"({"contrast":)" + std::to_string(k % 100) + "}");
        }
        Child child = spawn_with_input(server_args(), input);
        ASSERT_GT(child.pid, 0);
        const std::string out =
            read_then_kill(child, std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms(random)));

        // The replies that arrived whole: each acknowledged edit k set contrast k % 100.
        int last_acked = 0;
        std::uint64_t acked = 0;
        for (const std::string& line : app_test::lines_of(out)) {
            auto reply = json::parse(line);
            if (!reply || !reply->as_object()) continue;
            const json::Value* id = reply->as_object()->find("id");
            if (id == nullptr || !id->as_number() || id->as_number()->to_f64() == 0) continue;
            ASSERT_EQ(line.find("isError"), std::string::npos) << line;
            last_acked = static_cast<int>(id->as_number()->to_f64());
            ++acked;
        }
        acknowledged_total += acked;
        EXPECT_EQ(sql_text(catalog_, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(sql_text(catalog_, "PRAGMA foreign_key_check"), "<no row>");
        // At least every acknowledged step is stored; one more may have been committed unanswered.
        const std::uint64_t steps = std::stoull(sql_text(catalog_, "SELECT COUNT(*) FROM history WHERE photo = 1"));
        EXPECT_GE(steps, acknowledged_total);
        EXPECT_LE(steps, acknowledged_total + 1);
        acknowledged_total = steps;
        if (last_acked == 0) continue;
        ++rounds_with_acks;
        auto cat = catalog::Catalog::open(catalog_);
        ASSERT_TRUE(cat);
        auto recipe = cat->load_recipe(1);
        ASSERT_TRUE(recipe);
        const double stored = param_of(*recipe, "light", "contrast");
        EXPECT_TRUE(stored == last_acked % 100 || stored == (last_acked + 1) % 100)
            << "stored " << stored << ", last acknowledged " << last_acked;
    }
    // An import cut short left nothing half-added: a last one adds exactly the files still missing.
    import_pictures();
    EXPECT_EQ(std::stoull(sql_text(catalog_, "SELECT COUNT(*) FROM photo")), 6u + rounds);
    RecordProperty("rounds_with_acknowledged_edits", rounds_with_acks);
}

}  // namespace
