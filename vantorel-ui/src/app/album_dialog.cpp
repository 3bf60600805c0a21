/*
 * Prepares the album dialog for a new or an existing album, turns its rule rows into a catalog
 * filter and writes the outcome to the catalog. Submitting renames the album the dialog names, or
 * creates one when it names none, then points the photo query at that album and reloads the list.
 * A submit that returns false leaves the reason in the dialog's error and does not touch the
 * query.
 */
#include "vantorel/ui/app/album_dialog.hpp"

#include <algorithm>
#include <utility>

#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

namespace smart = catalog::smart;

AlbumDialog AlbumDialog::new_album(bool smart, bool add_selection) {
    AlbumDialog d;
    d.smart = smart;
    if (smart) {
        d.name = "Smart Album";
        d.rules.push_back({"rating", "atLeast", "3"});
    } else {
        d.name = "New Album";
        d.add_selection = add_selection;
    }
    return d;
}

AlbumDialog AlbumDialog::existing(std::int64_t album, std::string_view name, const std::optional<std::string>& filter) {
    AlbumDialog d;
    d.album = album;
    d.name = std::string(name);
    d.smart = filter.has_value();
    // An album without a stored filter is a plain one, so the match mode and the rules keep their
    // defaults.
    if (!filter) return d;
    // A stored filter that does not read opens with no rules and "all rules".
    auto read = catalog::Filter::read_json(*filter);
    const catalog::Filter stored = read ? std::move(*read) : catalog::Filter{"", {}};
    d.match_any = stored.match == "any";
    for (const catalog::Rule& rule : stored.rules) d.rules.push_back({rule.field, rule.op, smart::value_text(rule.value)});
    return d;
}

const char* AlbumDialog::title() const {
    if (album) return smart ? "Edit Smart Album" : "Rename Album";
    return smart ? "New Smart Album" : "New Album";
}

catalog::Filter AlbumDialog::filter() const {
    catalog::Filter f;
    f.match = match_any ? "any" : std::string(smart::default_match());
    for (const RuleRow& row : rules)
        f.rules.push_back({row.field, row.op, smart::value_from_text(row.field, row.op, row.value)});
    return f;
}

void App::open_new_album_dialog(bool smart, bool add_selection) {
    album_dialog = AlbumDialog::new_album(smart, add_selection);
}

void App::edit_album(std::int64_t album) {
    const auto listed = std::ranges::find(albums, album, &catalog::AlbumEntry::id);
    // An id that is not in the loaded list opens nothing, and a dialog that is already open stays
    // as it was.
    if (listed == albums.end()) return;
    album_dialog = AlbumDialog::existing(listed->id, listed->name, listed->filter);
}

bool App::submit_album_dialog(AlbumDialog& dialog) {
    const std::string_view trimmed = trim_unicode(dialog.name);
    if (trimmed.empty()) {
        dialog.error = "Give the album a name.";
        return false;
    }
    std::optional<std::string> filter_json;
    if (dialog.smart) {
        const catalog::Filter filter = dialog.filter();
        auto problem = filter.validate(catalog.conn());
        // Two failures meet here: the check itself could not run, which gives problem.error(), or
        // it ran and found a fault in the rules, whose message is **problem.
        if (!problem || *problem) {
            dialog.error = problem ? **problem : problem.error().text();
            return false;
        }
        filter_json = filter.to_json();
    }
    std::int64_t id = 0;
    if (dialog.album) {
        id = *dialog.album;
        if (auto renamed = catalog.rename_album(id, trimmed); !renamed) {
            dialog.error = renamed.error().text();
            return false;
        }
        // Empty for a plain album, so renaming one never turns it into a smart album.
        if (filter_json) {
            if (auto written = catalog.set_smart_filter(id, *filter_json); !written) {
                dialog.error = written.error().text();
                return false;
            }
        }
    } else {
        // The catalog trims the name it stores.
        auto made = catalog.create_album(dialog.name, filter_json);
        if (!made) {
            dialog.error = made.error().text();
            return false;
        }
        id = *made;
        // Runs before the reload below, so that the new album's first listing can already show
        // these photos. A smart album is filled by its rules and takes no selection.
        if (!dialog.smart && dialog.add_selection) add_selection_to_album(id);
    }
    query.source = catalog::source::Album{id};
    reload_photos();
    return true;
}

void App::delete_album(std::int64_t album) {
    if (auto deleted = catalog.delete_album(album); !deleted) {
        status_text = "Delete album failed: " + deleted.error().text();
        return;
    }
    // The query must stop naming the deleted album before the list is reloaded. A failed delete
    // returned above, so its album stays on view.
    query.source = catalog::source::All{};
    status_text = "Album deleted (photos stay in the library)";
    reload_photos();
}

void App::remove_selection_from_album(std::int64_t album) {
    if (auto removed = catalog.remove_from_album(album, selected_ids()); !removed)
        status_text = "Remove from album failed: " + removed.error().text();
    reload_photos();
}

}  // namespace vantorel::ui
