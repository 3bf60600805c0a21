/*
 * Checks where the user's data and config folders are placed for given values of HOME,
 * XDG_DATA_HOME and XDG_CONFIG_HOME. Each row of a table is put into the real process environment
 * by a scope guard, both folder functions are called while it is in force, and the guard's
 * destructor puts the old values back before the next row. The environment is shared by the whole
 * process, so no other thread may use it meanwhile.
 */
#include "vantorel/contract/user_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one case and restores them afterwards.
class Env {
public:
    // The names are kept as bare pointers, so they must outlive the object, as string literals do.
    // List a name once only: a second entry would save the value just set by the first.
    Env(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // Copied before setenv, which may invalidate the pointer getenv returned.
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }
    ~Env() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(UserFolders, XdgBaseFoldersSetAndUnset) {
    struct Case {
        const char* what;
        std::optional<std::string> home, data, config;
        std::optional<fs::path> data_folder, config_folder;
    };
    // In the first three values after the label, nullopt removes the variable while "" sets it
    // empty; in the last two, nullopt means no folder.
    const Case cases[] = {
        {"unset: under HOME", "/home/ann", std::nullopt, std::nullopt,
         fs::path("/home/ann/.local/share/Vantorel Studio Native"), fs::path("/home/ann/.config/Vantorel Studio Native")},
        {"set", "/home/ann", "/data/ann", "/etc/ann", fs::path("/data/ann/Vantorel Studio Native"),
         fs::path("/etc/ann/Vantorel Studio Native")},
        {"empty values count as unset", "/home/ann", "", "", fs::path("/home/ann/.local/share/Vantorel Studio Native"),
         fs::path("/home/ann/.config/Vantorel Studio Native")},
        {"relative values are ignored", "/home/ann", "data", "./config",
         fs::path("/home/ann/.local/share/Vantorel Studio Native"), fs::path("/home/ann/.config/Vantorel Studio Native")},
        {"set without HOME", std::nullopt, "/data", "/config", fs::path("/data/Vantorel Studio Native"),
         fs::path("/config/Vantorel Studio Native")},
        {"neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"HOME not UTF-8", "/home/\xff", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env{{"HOME", c.home}, {"XDG_DATA_HOME", c.data}, {"XDG_CONFIG_HOME", c.config}};
        EXPECT_EQ(user_folders::data_folder(), c.data_folder);
        EXPECT_EQ(user_folders::config_folder(), c.config_folder);
    }
}

}  // namespace
}  // namespace vantorel
