/*
 * Shows GTK file dialogs and returns the chosen paths, or hands out prepared answers in their
 * place. The public pickers fill a Request and pass it to ask, which consults the active script
 * under script_lock and opens a real dialog when there is none. A cancelled dialog is an empty
 * list, not an error; the pickers for a single path turn that into an empty optional. A Scripted
 * object installs the script when constructed and removes it when destroyed.
 */
#include "vantorel/ui/app/dialogs.hpp"

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

namespace vantorel::ui::dialogs {

namespace {

struct Script {
    std::deque<Answer> answers;
    std::vector<Request> requests;
};

std::mutex script_lock;
std::unique_ptr<Script> active_script;

// GTK is started on the first dialog; a start that found no display is tried again next time.
bool gtk_ready() {
    static bool started = false;
    if (started) return true;
    // The program's number formatting stays in the C locale.
    gtk_disable_setlocale();
    // gtk_init_check returns false when no display can be opened, where gtk_init would end the
    // program. The locale call above must come first, because GTK sets the locale while it
    // initialises.
    started = gtk_init_check(nullptr, nullptr);
    if (!started) spdlog::warn("file dialog: GTK could not start (no display)");
    return started;
}

// Lets GTK unmap the closed dialog before the program's window draws again.
void settle_events() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// "*.[lL][rR][cC][aA][tT]": GTK 3's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        // Characters without case, such as digits, go in unchanged: "cr3" becomes "*.[cC][rR]3".
        if (lower == upper) pattern += c;
        else pattern += std::string("[") + lower + upper + "]";
    }
    return pattern;
}

// Tells folders, saving and opening apart, nothing more; whether several entries may be chosen is
// set separately in run_native.
GtkFileChooserAction action_of(Kind kind) {
    switch (kind) {
        case Kind::Folders:
        case Kind::Folder: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        case Kind::Save: return GTK_FILE_CHOOSER_ACTION_SAVE;
        case Kind::Files:
        case Kind::File: break;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Blocks until the user closes the dialog. The result is an error if GTK or the dialog could not
// be created, and an empty list for any response other than accept.
Answer run_native(const Request& request) {
    if (!gtk_ready()) return std::unexpected(std::string(kDialogFailed));
    const bool save = request.kind == Kind::Save;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(request.title ? request.title->c_str() : nullptr, nullptr,
                                                               action_of(request.kind), save ? "_Save" : "_Open",
                                                               "_Cancel");
    if (!native) return std::unexpected(std::string(kDialogFailed));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // The plural kinds alone allow several choices; the others give at most one path, which is
    // what ask_one expects.
    gtk_file_chooser_set_select_multiple(chooser, request.kind == Kind::Folders || request.kind == Kind::Files);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
    }
    if (request.filter) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter->name.c_str());
        for (const std::string& extension : request.filter->extensions)
            gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
    }
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    std::vector<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        // The caller owns both the list and its strings: each name is copied into a path before it
        // is freed, and the list nodes go last.
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* n = names; n; n = n->next) {
            chosen.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
    }
    // Destroying takes the dialog off the screen, while the unref gives up the reference held
    // since creation. The pending events are handled after both.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    settle_events();
    return chosen;
}

// The lock covers the script lookup and is released before run_native; a dialog may stay open for
// long, and holding script_lock meanwhile would block every Scripted call.
Answer ask(Request request) {
    {
        std::lock_guard lock(script_lock);
        if (active_script) {
            active_script->requests.push_back(std::move(request));
            // The request is recorded even when no answer is left; running out of answers then
            // reads as a cancelled dialog.
            if (active_script->answers.empty()) return std::vector<std::filesystem::path>{};
            Answer answer = std::move(active_script->answers.front());
            active_script->answers.pop_front();
            return answer;
        }
    }
    return run_native(request);
}

// Keeps three outcomes apart: an error, an empty optional for a cancelled dialog, and the first
// path of the answer.
std::expected<std::optional<std::filesystem::path>, std::string> ask_one(Request request) {
    Answer answer = ask(std::move(request));
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::move(answer->front()));
}

}  // namespace

Answer pick_folders(std::optional<std::string> title) { return ask({Kind::Folders, std::move(title), {}, {}}); }

Answer pick_files(std::optional<std::string> title, std::optional<Filter> filter) {
    return ask({Kind::Files, std::move(title), std::move(filter), {}});
}

std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(std::optional<std::string> title) {
    return ask_one({Kind::Folder, std::move(title), {}, {}});
}

std::expected<std::optional<std::filesystem::path>, std::string> pick_file(std::optional<std::string> title,
                                                                           std::optional<Filter> filter) {
    return ask_one({Kind::File, std::move(title), std::move(filter), {}});
}

std::expected<std::optional<std::filesystem::path>, std::string> save_file(const std::string& proposed_name,
                                                                           std::optional<std::string> title,
                                                                           std::optional<Filter> filter) {
    return ask_one({Kind::Save, std::move(title), std::move(filter), proposed_name});
}

// Replaces a script that is already active, along with its unused answers and recorded requests.
Scripted::Scripted(std::vector<Answer> answers) {
    std::lock_guard lock(script_lock);
    active_script = std::make_unique<Script>();
    for (Answer& a : answers) active_script->answers.push_back(std::move(a));
}

Scripted::~Scripted() {
    std::lock_guard lock(script_lock);
    active_script.reset();
}

// Joins the end of the queue, so answers already waiting are handed out first. Without an active
// script the answer is dropped.
void Scripted::answer(Answer answer) {
    std::lock_guard lock(script_lock);
    if (active_script) active_script->answers.push_back(std::move(answer));
}

// Returns a copy, so the caller can read it without the lock while further requests are recorded.
std::vector<Request> Scripted::requests() const {
    std::lock_guard lock(script_lock);
    return active_script ? active_script->requests : std::vector<Request>{};
}

}  // namespace vantorel::ui::dialogs
