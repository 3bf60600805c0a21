/*
 * Checks which folder the library picks for its models, on a small folder tree built afresh for
 * each case. Machine creates the files and folders, ScopedEnv sets or clears the variables that
 * lead to the user's folder, and InFolder makes work the current folder. The main table then asks
 * models_dir for its choice, and the later tests take the single steps apart: the command line
 * option, the BUNDLED marker, the shipped folder and the user's folder. Environment and current
 * folder belong to the whole process, so these tests cannot run side by side in threads of one
 * process.
 */
#include "vantorel/ai/models_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable and restores it afterwards.
class ScopedEnv {
public:
    // Keeps the pointer and not a copy of the name, so pass a string literal or something else
    // that outlives the object.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before setenv or unsetenv runs, since either may
        // invalidate the pointer that getenv gave. A variable that was not set leaves old_ empty,
        // and the destructor then clears it again.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Several objects for one variable unwind correctly only in reverse order of creation, which
    // is what local variables in a scope give.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

using vantorel::testing::InFolder;

// Both paths are relative to a Machine's root. They fit only when HOME is root/home or APPDATA is
// root/appdata, as the tests set them.
const std::string kUser = "home/.local/share/Vantorel Studio Native/models";
const std::string kAppdataUser = "appdata/Vantorel Studio Native/models";

// A machine laid out under one folder: the executable at app/bin/vantorel-native, HOME at home,
// APPDATA at appdata, the current folder at work.
struct Machine {
    // Must stay above executable, whose initial value is built from root; members are initialised
    // in the order they are declared.
    vantorel::testing::TempDir root{"vantorel-models"};
    fs::path executable = root / "app/bin/vantorel-native";

    // The work and app/bin folders always exist, while home, appdata and the models folders appear
    // only when a case lists them. The executable itself is never written, so only its path
    // matters to these tests.
    Machine(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
        fs::create_directories(root / "work");
        fs::create_directories(root / "app/bin");
        for (const std::string& folder : folders) fs::create_directories(root / folder);
        for (const std::string& file : files) {
            // Parent folders are made on the way, so listing a file is enough. A listed folder
            // stays empty unless a file or another folder is placed inside it, and several cases
            // depend on that.
            fs::create_directories((root / file).parent_path());
            std::ofstream(root / file) << "x";
        }
    }
};

}  // namespace

TEST(ModelsDir, FirstMatchOfShippedUserCurrentResourcesThenUserPath) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        bool with_executable = true;
        bool home = true;
        bool appdata = false;
        std::string expected;  // under the machine's root, or "models" for the relative folder
    };
    // Each row sets up a tie between two places, or takes one away. For example, with an empty
    // user folder, work/models and app/Resources/models all present, the result is the relative
    // "models": an empty user folder does not win, and the current folder comes before Resources.
    // With none of the others left, the user's path is returned even if it does not exist.
    const Case cases[] = {
        {"a BUNDLED file beside the executable beats the user's models",
         {"app/bin/models/BUNDLED", kUser + "/depth-small.onnx"}, {}, true, true, false, "app/bin/models"},
        {"a bundled Resources folder comes before the bundled folder beside",
         {"app/Resources/models/BUNDLED", "app/bin/models/BUNDLED"}, {}, true, true, false, "app/bin/../Resources/models"},
        {"a folder named BUNDLED does not count",
         {kUser + "/depth-small.onnx"}, {"app/bin/models/BUNDLED"}, true, true, false, kUser},
        {"a user folder with an entry beats the current folder's models",
         {kUser + "/depth-small.onnx"}, {"work/models"}, true, true, false, kUser},
        {"an empty user folder is passed over for the current folder's models",
         {}, {kUser, "work/models", "app/Resources/models"}, true, true, false, "models"},
        {"an empty user folder is passed over for Resources beside the executable",
         {}, {kUser, "app/Resources/models"}, true, true, false, "app/bin/../Resources/models"},
        {"a file named models in the current folder does not count",
         {"work/models"}, {kUser}, true, true, false, kUser},
        {"an empty user folder is still the result", {}, {kUser}, true, true, false, kUser},
        {"a missing user folder is still the result", {}, {}, true, true, false, kUser},
        {"HOME comes before APPDATA",
         {kAppdataUser + "/depth-small.onnx"}, {}, true, true, true, kUser},
        {"APPDATA without HOME",
         {kAppdataUser + "/depth-small.onnx"}, {}, true, false, true, kAppdataUser},
        {"neither HOME nor APPDATA gives the relative models folder", {}, {}, true, false, false, "models"},
        {"without the executable's path the shipped and Resources folders are skipped",
         {"app/bin/models/BUNDLED"}, {"app/Resources/models"}, false, true, false, kUser},
    };
    for (const Case& c : cases) {
        // Declared first and so destroyed last: the current folder and the variables are put back
        // before the Machine goes.
        Machine machine(c.files, c.folders);
        ScopedEnv home("HOME", c.home ? std::optional((machine.root / "home").string()) : std::nullopt);
        // Cleared because a value set on the computer running the test would replace
        // home/.local/share and change the user's folder.
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv appdata("APPDATA", c.appdata ? std::optional((machine.root / "appdata").string()) : std::nullopt);
        InFolder in_work(machine.root / "work");

        auto executable = c.with_executable ? std::optional(machine.executable) : std::nullopt;
        fs::path expected = c.expected == "models" ? fs::path("models") : machine.root / c.expected;
        // Paths compare by their elements without being normalised, so the ".." in
        // app/bin/../Resources/models has to appear in the expected value as well.
        EXPECT_EQ(vantorel::ai::models_dir(executable), expected) << c.what;
    }
}

TEST(ModelsDir, TheModelsOptionWinsWhenGiven) {
    Machine machine({"app/bin/models/BUNDLED"}, {});
    ScopedEnv home("HOME", (machine.root / "home").string());
    InFolder in_work(machine.root / "work");

    fs::path shipped = machine.root / "app/bin/models";
    // The given folder is returned as it is, ahead of a shipped one that carries the marker, and
    // without the test creating it.
    EXPECT_EQ(vantorel::ai::startup_models_dir(fs::path("/data/my models"), machine.executable), "/data/my models");
    EXPECT_EQ(vantorel::ai::startup_models_dir(std::nullopt, machine.executable), shipped);
    // An empty path counts as no option at all, just like nullopt above.
    EXPECT_EQ(vantorel::ai::startup_models_dir(fs::path(), machine.executable), shipped);
}

TEST(ModelsDir, BundledMarkerMustBeARegularFile) {
    // Four situations: the marker as a file, the marker as a folder, a folder without a marker,
    // and a path that does not exist. Only the first counts, and the missing path gives false
    // instead of an error.
    Machine machine({"file/BUNDLED"}, {"folder/BUNDLED", "none"});
    EXPECT_TRUE(vantorel::ai::is_bundled_models_dir(machine.root / "file"));
    EXPECT_FALSE(vantorel::ai::is_bundled_models_dir(machine.root / "folder"));
    EXPECT_FALSE(vantorel::ai::is_bundled_models_dir(machine.root / "none"));
    EXPECT_FALSE(vantorel::ai::is_bundled_models_dir(machine.root / "missing"));
}

TEST(ModelsDir, ShippedFolderNeedsTheExecutableAndTheMarker) {
    // The Resources folder exists but has no marker, so it is passed by and the marked folder
    // beside the executable is found.
    Machine machine({"app/bin/models/BUNDLED"}, {"app/Resources/models"});
    EXPECT_EQ(vantorel::ai::shipped_models_dir(machine.executable), machine.root / "app/bin/models");
    EXPECT_EQ(vantorel::ai::shipped_models_dir(std::nullopt), std::nullopt);
}

TEST(ModelsDir, UserModelsFolderFromHomeOrAppdata) {
    {
        // With both HOME and APPDATA set, HOME decides.
        ScopedEnv home("HOME", "/home/ann");
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv appdata("APPDATA", "C:/Users/ann/AppData/Roaming");
        EXPECT_EQ(vantorel::ai::user_models_dir(), fs::path("/home/ann/.local/share/Vantorel Studio Native/models"));
    }
    {
        ScopedEnv home("HOME", "/home/ann");
        // XDG_DATA_HOME stands in for the whole HOME/.local/share part, not just for HOME.
        ScopedEnv data("XDG_DATA_HOME", "/data/ann");
        EXPECT_EQ(vantorel::ai::user_models_dir(), fs::path("/data/ann/Vantorel Studio Native/models"));
    }
    {
        ScopedEnv home("HOME", std::nullopt);
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv appdata("APPDATA", "/roaming");
        EXPECT_EQ(vantorel::ai::user_models_dir(), fs::path("/roaming/Vantorel Studio Native/models"));
    }
    {
        ScopedEnv home("HOME", std::nullopt);
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv appdata("APPDATA", std::nullopt);
        // No variable to build on gives no folder; models_dir turns this into the relative
        // "models" in the table above.
        EXPECT_EQ(vantorel::ai::user_models_dir(), std::nullopt);
    }
}
