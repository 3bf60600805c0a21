/*
 * Decides from the arguments what the program does and returns its exit code. Once the arguments
 * pass as UTF-8, run_main takes the first road that fits: the help or version text, a command
 * after "cli", a screenshot without a window, or the window itself. The catalog path and the
 * models folder are settled before the last three, which share them. launch_options turns the
 * arguments into the start options that the screenshot and window roads use. Failures are printed
 * to standard error.
 */
#include "vantorel/app/entry.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "vantorel/ai/models_folder.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/app/cli.hpp"
#include "vantorel/catalog/file_facts.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/user_folders.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/window.hpp"
#include "vantorel/ui/app/headless.hpp"
#include "vantorel/ui/online/updates.hpp"
#include "vantorel/ui/views/settings/settings.hpp"

namespace vantorel::app {

// When the user has no data folder, a relative name is used, so the folder lies under the current
// directory.
std::filesystem::path data_folder() { return user_folders::data_folder().value_or(".vantorel-native"); }

// Empty when there is no configuration folder; run_main then passes on no settings path.
std::optional<std::filesystem::path> default_settings_file() {
    auto folder = user_folders::config_folder();
    if (!folder) return std::nullopt;
    return *folder / "app-settings.json";
}

namespace {

// The options followed by a value; every other argument starting with "-" is a flag.
constexpr std::string_view kValueOptions[] = {"--view",   "--photo",  "--theme",     "--panel",     "--models",
                                              "--import", "--catalog", "--open-tool", "--screenshot"};

// A file argument the window opens: a regular file (links followed, so not a link to a folder)
// whose extension names a kind the catalog takes.
std::optional<std::filesystem::path> file_argument(const std::string& arg) {
    const std::filesystem::path path(arg);
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    // A dot at the front marks a hidden name and not an extension, so ".jpg" is refused, while
    // "a.b.jpg" counts by its last part, "jpg".
    if (name == ".." || dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string ext = name.substr(dot + 1);
    // The name is judged first, so the disk is asked only about arguments that could be photos.
    if (!is_valid_utf8(ext) || !catalog::kind_from_ext(ext)) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    // Resolves links and relative parts; if that fails, the path stays as it was typed.
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical;
}

// Text only: an option named here takes effect through kValueOptions, info_flag, launch_options or
// run_main, so a new one has to be added there as well.
constexpr std::string_view kHelp =
    "Usage: vantorel-native [options] [photo files...]\n"
    "       vantorel-native [--catalog <file>] [--models <folder>] cli <command>   (see: vantorel-native cli help)\n"
    "\n"
    "Start options of the window:\n"
    "  --catalog <file>      the catalog to open (default: catalog.sqlite in the data folder)\n"
    "  --models <folder>     the AI models folder\n"
    "  --import <folder>     import the photos of a folder first\n"
    "  --view <name>         welcome, library, edit, compare, merge, people or duplicates\n"
    "  --photo <name>        open the photo of this file name\n"
    "  --open-tool <tool>    open this tool's section in the edit view\n"
    "  --theme light         start in the light theme\n"
    "  --panel coach         show the photo coach\n"
    "  --export              open the Export window\n"
    "  --screenshot <file>   save a picture of the window and close it\n"
    "  --headless            with --screenshot: render without a window or display\n"
    "  --demo-edit, --crop, --mask-overlay   start with a demonstration edit, crop mode or the mask overlay\n"
    "  --help                this text\n"
    "  --version             the version\n";

// The first of --help and --version among the start options (option values and everything from
// "cli" on are not looked at).
std::optional<std::string_view> info_flag(std::span<const std::string> args) {
    // Starts after the program name. Because values are skipped, "--photo --help" asks for a photo
    // of that name and not for the help.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // What follows belongs to the command: "cli --help" goes on to cli::run, which drops the
        // flag and, with no command left, prints its own help.
        if (arg == "cli") return std::nullopt;
        if (std::ranges::find(kValueOptions, std::string_view(arg)) != std::end(kValueOptions)) {
            ++i;
            continue;
        }
        if (arg == "--help" || arg == "-h") return "--help";
        if (arg == "--version") return "--version";
    }
    return std::nullopt;
}

// Library is the fallback and so has no entry in the table: "library" and an unknown name both
// give it.
ui::ViewMode view_named(const std::string& name) {
    static constexpr std::pair<std::string_view, ui::ViewMode> kViews[] = {
        {"welcome", ui::ViewMode::Welcome}, {"edit", ui::ViewMode::Edit},     {"compare", ui::ViewMode::Compare},
        {"merge", ui::ViewMode::Merge},     {"people", ui::ViewMode::People}, {"duplicates", ui::ViewMode::Duplicates}};
    for (const auto& [text, view] : kViews)
        if (name == text) return view;
    return ui::ViewMode::Library;
}

// The UI rendered without a window into the screenshot file; `shown` is the path as given.
int headless_road(const ui::LaunchOptions& options, const std::string& shown) {
    // Needs options.screenshot to be set, which run_main tests before it takes this road.
    constexpr std::uint32_t kWidth = 1440, kHeight = 900;
    auto done = ui::headless::render_ui(options, *options.screenshot, kWidth, kHeight);
    if (done) {
        std::cout << "Saved headless " << kWidth << "x" << kHeight << " screenshot to " << shown << '\n';
        std::cout.flush();
        return 0;
    }
    // The error is one of two kinds: a catalog that did not open, or a text, which is printed
    // quoted.
    if (const auto* catalog = std::get_if<catalog::CatalogError>(&done.error()))
        std::cerr << "open catalog: " << catalog->debug() << '\n';
    else
        std::cerr << "headless screenshot capture: " << ui::headless::debug_quoted(std::get<std::string>(done.error()))
                  << '\n';
    return 101;
}

// The window runner's App factory: App::create; a catalog that does not open stops the program.
std::expected<std::unique_ptr<ui::App>, int> create_app(ui::window::CreationContext& context, ui::LaunchOptions options) {
    // The reason is printed here because only a number goes back to the window runner.
    auto app = ui::App::create(context, std::move(options));
    if (app) return std::move(*app);
    std::cerr << "open catalog: " << app.error().debug() << '\n';
    return std::unexpected(101);
}

int window_road(ui::LaunchOptions options) {
    ui::window::NativeOptions native;
    // Has the runner request its device with the raised limits of device_descriptor.
    native.device_descriptor = [](const gpu::Adapter& adapter) { return device_descriptor(adapter); };
    // The lambda owns the options and gives create_app a copy, since a lambda that is not mutable
    // cannot move from what it holds.
    auto closed = ui::window::run_native(
        native, [options = std::move(options)](ui::window::CreationContext& context) { return create_app(context, options); });
    // A failure of the runner gives 1; otherwise the runner supplies the exit code itself.
    if (!closed) {
        std::cerr << "Error: " << closed.error().debug() << '\n';
        return 1;
    }
    return *closed;
}

}  // namespace

// Raises three limits of the device request to what the adapter reports, but to no less than a
// floor: an adapter with 16384 for 2D textures leads to a request of 16384, one with 4096 to a
// request of 8192. An OpenGL adapter keeps the request as it came.
gpu::DeviceDescriptor device_descriptor(const gpu::AdapterInfo& info, const gpu::Limits& adapter_limits,
                                        gpu::DeviceDescriptor request) {
    if (info.backend == "OpenGL") return request;
    constexpr std::uint32_t kTextureFloor = 8192;
    constexpr std::uint64_t kBufferFloor = 268435456;
    // Built from the defaults, so limits already in the request are replaced, while its other
    // members stay.
    gpu::Limits limits = gpu::Limits::defaults();
    limits.max_texture_dimension_1d = std::max(adapter_limits.max_texture_dimension_1d, kTextureFloor);
    limits.max_texture_dimension_2d = std::max(adapter_limits.max_texture_dimension_2d, kTextureFloor);
    limits.max_buffer_size = std::max(adapter_limits.max_buffer_size, kBufferFloor);
    request.required_limits = limits;
    return request;
}

// Collects the facts from a real adapter; the rules are in the overload above, which works on
// plain values.
gpu::DeviceDescriptor device_descriptor(const gpu::Adapter& adapter) {
    return device_descriptor(adapter.info(), adapter.limits(), ui::window::default_device_request(adapter));
}

ui::LaunchOptions launch_options(std::span<const std::string> args, std::filesystem::path catalog,
                                 std::filesystem::path models) {
    ui::LaunchOptions o;
    o.catalog = std::move(catalog);
    o.models = std::move(models);
    // Marks the next argument as an option's value. Without it the "out.jpg" of "--screenshot
    // out.jpg" could be opened as a photo when that file already exists.
    bool value_next = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (value_next) {
            value_next = false;
            continue;
        }
        if (std::ranges::find(kValueOptions, std::string_view(arg)) != std::end(kValueOptions)) {
            value_next = true;
            continue;
        }
        if (arg.starts_with("-")) continue;
        // An argument that names no photo file is left out without a message.
        if (auto file = file_argument(arg)) o.files.push_back(std::move(*file));
    }
    const auto flag = [&](std::string_view name) { return std::ranges::find(args, name) != args.end(); };
    // Photo files win: with at least one of them the start view is the edit view and --view is not
    // read.
    if (!o.files.empty()) o.view = ui::ViewMode::Edit;
    else if (auto view = option_value(args, "--view")) o.view = view_named(*view);
    if (auto v = option_value(args, "--import")) o.import = *v;
    o.photo = option_value(args, "--photo");
    o.open_tool = option_value(args, "--open-tool");
    if (auto v = option_value(args, "--screenshot")) o.screenshot = *v;
    o.demo_edit = flag("--demo-edit");
    // Dark unless the value is exactly "light"; a missing --theme is an empty optional, which
    // differs from it as well.
    o.dark = option_value(args, "--theme") != "light";
    o.crop = flag("--crop");
    o.mask_overlay = flag("--mask-overlay");
    o.coach = option_value(args, "--panel") == "coach";
    o.export_ = flag("--export");
    return o;
}

int run_main(const std::vector<std::string>& args) {
    // Comes before any other use, so that the code after it can treat the arguments as valid text.
    for (const std::string& a : args)
        if (!is_valid_utf8(a)) {
            std::cerr << "error: an argument is not valid Unicode\n";
            return 101;
        }
    // Neither opens a window nor needs a display.
    if (auto info = info_flag(args)) {
        if (*info == "--help") std::cout << kHelp;
        else std::cout << ui::kProductName << ' ' << ui::kRunningVersion << '\n';
        std::cout.flush();
        return 0;
    }
    // Looked for in the whole argument list, so --catalog and --models may also stand after "cli";
    // positional skips them there.
    auto catalog = option_value(args, "--catalog").value_or((data_folder() / "catalog.sqlite").string());
    std::optional<std::filesystem::path> models_option;
    if (auto m = option_value(args, "--models")) models_option = *m;
    auto models = ai::startup_models_dir(models_option, ai::executable_path());
    auto cli = std::ranges::find(args, "cli");
    if (cli != args.end()) {
        // Drops everything up to and including "cli", so the command name becomes the first
        // positional.
        std::vector<std::string> rest(cli + 1, args.end());
        auto result = cli::run(catalog, models, rest, std::cout);
        std::cout.flush();
        // A command only returns its error text; the prefix and the exit code are added here.
        if (!result) {
            std::cerr << "error: " << result.error() << '\n';
            return 1;
        }
        return 0;
    }
    ui::LaunchOptions options = launch_options(args, catalog, models);
    // The default catalog keeps its settings in the user's settings folder; a catalog named with
    // --catalog keeps them beside it.
    if (!option_value(args, "--catalog")) options.settings = default_settings_file();
    // Without --screenshot there is no file to save to, so --headless alone still opens the
    // window. The dereference holds because options.screenshot was filled from the same option.
    if (std::ranges::find(args, "--headless") != args.end() && options.screenshot)
        return headless_road(options, *option_value(args, "--screenshot"));
    return window_road(std::move(options));
}

}  // namespace vantorel::app
