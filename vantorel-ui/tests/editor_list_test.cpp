// The editor list beside the catalog: detection on fake program folders and search paths, and the
// loading that starts every pump run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/contract/files.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/export/ext_editors.hpp"

namespace vantorel::ui::ext_editors {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets (or, with none, unsets) an environment variable until the value goes.
class ScopedEnv {
public:
    // The old value is copied into a string before the change, because setenv() may overwrite what
    // getenv() returned. A variable that was not set is remembered as nullopt, which differs from
    // an empty value.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Guards on the same variable may be nested: the inner one goes first and brings back the
    // outer one's value, which the tests on PATH and ProgramFiles use.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Just the pointer is kept, so the name must outlive the guard; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Makes the missing parent folders and sets the permissions explicitly, so the result does not
// depend on the process's umask. The default lacks the execute bit, which is enough for programs
// found by folder but not for those on the search path.
void touch(const fs::path& path, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    fs::permissions(path, perms);
}

const fs::perms kExecutable = fs::perms::owner_all;

// Keeps the order, so comparing the names also checks the order of the entries.
std::vector<std::string> names(const std::vector<Editor>& editors) {
    std::vector<std::string> out;
    for (const Editor& e : editors) out.push_back(e.name);
    return out;
}

// A fake ProgramFiles folder and an empty search path of the test's own.
struct FakeMachine {
    // The order of the members matters: the paths are built from dir, and the guards from the
    // paths. Destruction runs backwards, so both variables are restored before the folder is
    // deleted.
    TempDir dir{"vantorel-editors"};
    fs::path base = dir / "Program Files";
    fs::path bin = dir / "bin";
    ScopedEnv program_files{"ProgramFiles", base.string()};
    ScopedEnv path{"PATH", bin.string()};
    // Only the search folder is created. "Program Files" appears with the first touch() below it,
    // so a fresh machine has none and detection must cope with that.
    FakeMachine() { fs::create_directories(bin); }
};

TEST(FindInstalled, ThreeProgramsInOrderEachSixteenBitTiffInAdobeRgb) {
    FakeMachine m;
    // The programs are created in the reverse of the expected order, so the order of the result
    // comes from detection.
    touch(m.base / "Krita (x64)" / "bin" / "krita.exe");
    touch(m.base / "Affinity" / "Photo 2" / "Photo.exe");
    touch(m.base / "Adobe" / "Adobe Photoshop 2025" / "Photoshop.exe");
    const std::vector<Editor> found = find_installed();
    const std::vector<Editor> expected = {
        Editor::new_("Photoshop", (m.base / "Adobe" / "Adobe Photoshop 2025" / "Photoshop.exe").string()),
        Editor::new_("Affinity Photo", (m.base / "Affinity" / "Photo 2" / "Photo.exe").string()),
        Editor::new_("Krita", (m.base / "Krita (x64)" / "bin" / "krita.exe").string()),
    };
    EXPECT_EQ(found, expected);
    // Checked by value as well, since the comparison above builds both sides from the same
    // defaults and would not notice a change of them.
    for (const Editor& e : found) {
        EXPECT_EQ(e.bits, 16);
        EXPECT_EQ(e.space, ColorSpace::AdobeRgb);
        EXPECT_EQ(e.format, ExportFormat::Tiff);
    }
}

TEST(FindInstalled, PhotoshopFoldersGiveOneEntryTheFirstListedThatHoldsTheProgram) {
    FakeMachine m;
    const fs::path adobe = m.base / "Adobe";
    touch(adobe / "Adobe Photoshop 2024" / "Photoshop.exe");
    touch(adobe / "Adobe Photoshop 2025" / "Photoshop.exe");
    touch(adobe / "Adobe Photoshop Elements 2024" / "Photoshop.exe");
    fs::create_directories(adobe / "Adobe Photoshop 2023");  // without the program: skipped
    // Holds the right program in a folder with the wrong prefix, so only the folder's name can
    // rule it out.
    touch(adobe / "Adobe Illustrator 2024" / "Photoshop.exe");
    touch(adobe / "adobe photoshop 2022" / "Photoshop.exe");  // the prefix is case-sensitive
    // The first folder of the listing that holds the program.
    std::optional<fs::path> first;
    // The order of a directory listing is unspecified, so no particular year can be expected. The
    // test repeats the search over the unchanged folder and takes the first match, on the footing
    // that both listings come in the same order.
    for (const auto& entry : fs::directory_iterator(adobe)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("Adobe Photoshop") && fs::exists(entry.path() / "Photoshop.exe") && !first)
            first = entry.path() / "Photoshop.exe";
    }
    ASSERT_TRUE(first);
    const std::vector<Editor> found = find_installed();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], Editor::new_("Photoshop", first->string()));

    // Elements alone counts.
    fs::remove_all(adobe);
    // "Adobe Photoshop Elements 2024" begins with the prefix too, so it serves as the Photoshop
    // entry when no other folder holds the program.
    touch(adobe / "Adobe Photoshop Elements 2024" / "Photoshop.exe");
    EXPECT_EQ(find_installed(), std::vector<Editor>{Editor::new_(
                                    "Photoshop", (adobe / "Adobe Photoshop Elements 2024" / "Photoshop.exe").string())});
    fs::remove_all(adobe);
    // A matching folder without Photoshop.exe gives no entry at all.
    fs::create_directories(adobe / "Adobe Photoshop 2025");
    EXPECT_TRUE(find_installed().empty());
}

TEST(FindInstalled, ExecutableKritaAndGimpOnTheSearchPathAreAppended) {
    FakeMachine m;
    EXPECT_TRUE(find_installed().empty());
    touch(m.bin / "gimp");  // not executable
    // A folder usually has the execute bit as well, so detection must ask for a regular file and
    // not just for that permission.
    fs::create_directories(m.bin / "krita");  // a folder
    EXPECT_TRUE(find_installed().empty());
    fs::remove(m.bin / "krita");
    touch(m.bin / "krita", kExecutable);
    EXPECT_EQ(find_installed(), std::vector<Editor>{Editor::new_("Krita", (m.bin / "krita").string())});
    // The same file that was passed over above counts once it is executable.
    fs::permissions(m.bin / "gimp", kExecutable);
    touch(m.base / "Affinity" / "Photo 2" / "Photo.exe");
    // Entries from the program folders come first, then those from the search path, Krita before
    // GIMP.
    EXPECT_EQ(names(find_installed()), (std::vector<std::string>{"Affinity Photo", "Krita", "GIMP"}));
    // Krita in both places: one entry, the program folder's.
    touch(m.base / "Krita (x64)" / "bin" / "krita.exe");
    // The executable bin/krita is still there, so the unchanged three names show that the second
    // Krita was dropped, and the path below shows which one was kept.
    const std::vector<Editor> found = find_installed();
    EXPECT_EQ(names(found), (std::vector<std::string>{"Affinity Photo", "Krita", "GIMP"}));
    EXPECT_EQ(found[1].path, (m.base / "Krita (x64)" / "bin" / "krita.exe").string());
    // A later folder of the search path is looked at too.
    fs::remove(m.bin / "gimp");
    touch(m.dir / "more" / "gimp", kExecutable);
    // The doubled colon makes an empty element between the two folders; the search must pass over
    // it and still reach "more".
    ScopedEnv path("PATH", m.bin.string() + "::" + (m.dir / "more").string());
    EXPECT_EQ(find_installed().back(), Editor::new_("GIMP", (m.dir / "more" / "gimp").string()));
}

TEST(FindInstalled, WithoutTheVariableTheDefaultFolderGivesNothingHere) {
    FakeMachine m;
    ScopedEnv unset("ProgramFiles", std::nullopt);
    // Present in the test's own folder, which detection no longer knows once the variable is
    // unset. An empty result shows that it looked elsewhere.
    touch(m.base / "Krita (x64)" / "bin" / "krita.exe");
    EXPECT_TRUE(find_installed().empty());
    // Not UTF-8: the default folder too.
    ScopedEnv bad("ProgramFiles", m.base.string() + "\xff");
    EXPECT_TRUE(find_installed().empty());
}

TEST(LoadList, NoFileRunsDetectionAndWritesItsResult) {
    FakeMachine m;
    const fs::path catalog = m.dir / "cat" / "catalog.sqlite";
    // Only the catalog's folder is needed: load_list() takes the path to find the list beside it,
    // and no catalog file is ever made here.
    fs::create_directories(catalog.parent_path());
    EditorState state;
    load_list(state, catalog);
    EXPECT_TRUE(state.editors.empty());
    EXPECT_EQ(state.loaded_from, catalog.parent_path() / "external-editors.json");
    // An empty detection result is written too, as "[]", so a file exists after the first load
    // whatever was found.
    EXPECT_EQ(files::read_file(catalog.parent_path() / "external-editors.json"), "[]");

    touch(m.bin / "gimp", kExecutable);
    // Detection runs only when there is no file, so the "[]" from the first load has to go before
    // GIMP can be found.
    fs::remove(catalog.parent_path() / "external-editors.json");
    // The first state is already loaded from this path and would keep its list, hence a new one.
    EditorState fresh;
    load_list(fresh, catalog);
    const std::vector<Editor> gimp{Editor::new_("GIMP", (m.bin / "gimp").string())};
    EXPECT_EQ(fresh.editors, gimp);
    EXPECT_EQ(files::read_file(catalog.parent_path() / "external-editors.json"), editors_to_pretty_json(gimp));
}

TEST(LoadList, ARejectedOrUnreadableFileGivesNoEditorsAndStaysAsItIs) {
    FakeMachine m;
    touch(m.bin / "gimp", kExecutable);  // detection would find it
    const fs::path catalog = m.dir / "cat" / "catalog.sqlite";
    const fs::path list = catalog.parent_path() / "external-editors.json";
    fs::create_directories(catalog.parent_path());
    // The text is well-formed JSON; it is refused as an editor list, not as a document.
    const std::string rejected = R"([{"name":"A","path":"/a","bits":300,"space":"Srgb"}])";
    std::ofstream(list) << rejected;
    EditorState state;
    // An entry from before the load shows that a refused file clears the list and does not leave
    // the old one standing.
    state.editors = {Editor::new_("old", "/old")};
    load_list(state, catalog);
    EXPECT_TRUE(state.editors.empty());
    // Refused content still leaves the list writable, as a save can put the old file aside. The
    // folder further down, which cannot be read as a file at all, makes it false.
    EXPECT_TRUE(state.writable);
    EXPECT_EQ(files::read_file(list), rejected);
    // The list is the one entry in the folder, so loading left no set-aside copy and no temporary
    // file.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(catalog.parent_path()), {}).size(), 1u);

    fs::remove(list);
    fs::create_directories(list);
    EditorState folder;
    load_list(folder, catalog);
    EXPECT_TRUE(folder.editors.empty());
    EXPECT_FALSE(folder.writable);
    EXPECT_TRUE(fs::is_directory(list));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(catalog.parent_path()), {}).size(), 1u);
}

TEST(LoadList, ACurrentListIsNotReadAgainAndAnotherCatalogReloads) {
    FakeMachine m;
    const fs::path one = m.dir / "one" / "catalog.sqlite";
    const fs::path two = m.dir / "two" / "catalog.sqlite";
    fs::create_directories(one.parent_path());
    fs::create_directories(two.parent_path());
    // An entry may be an array of its fields in order: name, path, bits, space and format. The
    // format is left out here and given as "Psd" for the second catalog.
    std::ofstream(one.parent_path() / "external-editors.json") << R"([["A","/a",8,"Srgb"]])";
    std::ofstream(two.parent_path() / "external-editors.json") << R"([["B","/b",16,"ProPhoto","Psd"]])";
    EditorState state;
    load_list(state, one);
    ASSERT_EQ(names(state.editors), std::vector<std::string>{"A"});
    // Changed behind the state's back: "A" surviving the next load shows that the file was not
    // read again.
    std::ofstream(one.parent_path() / "external-editors.json") << "[]";
    load_list(state, one);
    EXPECT_EQ(names(state.editors), std::vector<std::string>{"A"}) << "a current list is kept";
    load_list(state, two);
    EXPECT_EQ(state.editors, (std::vector<Editor>{{"B", "/b", 16, ColorSpace::ProPhoto, ExportFormat::Psd}}));
    // A state remembers one source, so after the visit to the second catalog the first counts as
    // new. Its file is read afresh, and the "[]" written meanwhile comes to light.
    load_list(state, one);
    EXPECT_TRUE(state.editors.empty());
}

TEST(SaveList, WritesTheWholeListAndKeepsARejectedFileAside) {
    TempDir dir;
    const fs::path list = dir / "external-editors.json";
    const std::vector<Editor> one{Editor::new_("Krita", "C:\\Krita\\krita.exe")};
    // The result has two layers: the outer one tells whether the save worked, the inner one names
    // the file put aside. With nothing there before, the inner one is empty.
    auto saved = save_list(list, one);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_FALSE(*saved);
    EXPECT_EQ(files::read_file(list), editors_to_pretty_json(one));
    // A byte order mark before the brackets is enough for the file to be refused, although the
    // rest is an empty list.
    std::ofstream(list) << "\xEF\xBB\xBF[]";
    saved = save_list(list, {});
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    EXPECT_TRUE((*saved)->filename().string().starts_with("external-editors.json.damaged-"));
    // The file is moved aside with its exact bytes, the mark included, while the new list takes
    // the usual name.
    EXPECT_EQ(files::read_file(**saved), "\xEF\xBB\xBF[]");
    EXPECT_EQ(files::read_file(list), "[]");
}

TEST(StemText, NamesFromFiles) {
    struct Case {
        fs::path path;
        const char* expected;
    };
    // The second argument of stem_text() is the fallback, returned when the path ends in a slash
    // and so has no file name, or when the stem is not valid UTF-8. Otherwise one extension is
    // cut, so "gimp-2.10.exe" keeps its ".10".
    const Case cases[] = {
        {"/t/GIMP 2/gimp-2.10.exe", "gimp-2.10"}, {"/t/.hidden", ".hidden"}, {"krita", "krita"},
        {"/t/a.b.c", "a.b"},                       {"/t/", "-"},              {"/t/\xff.exe", "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(stem_text(c.path, "-"), c.expected) << c.path;
}

}  // namespace
}  // namespace vantorel::ui::ext_editors
