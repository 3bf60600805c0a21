#pragma once

// The album dialog's state: a new or existing album, plain or smart, with its name, its rules as
// the user types them and the last problem its submit found. Nothing reaches the catalog before
// the submit (App::submit_album_dialog).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/catalog/smart.hpp"

namespace vantorel::ui {

// One rule as edited: a field key, an operator key and the value text.
struct RuleRow {
    std::string field;
    std::string op;
    std::string value;

    bool operator==(const RuleRow&) const = default;
};

// What a new-album button asks for: the arguments of App::open_new_album_dialog.
struct NewAlbumAsk {
    bool smart = false;
    bool add_selection = false;
    bool operator==(const NewAlbumAsk&) const = default;
};

struct AlbumDialog {
    std::optional<std::int64_t> album;  // none: a new album
    std::string name;
    std::vector<RuleRow> rules;
    std::string error;  // empty: none shown
    bool smart = false;
    bool match_any = false;
    bool add_selection = false;  // a new plain album: the selected photos go into it

    // A new album: "Smart Album" with one rule (rating at least 3), or "New Album" with none.
    static AlbumDialog new_album(bool smart, bool add_selection);
    // An existing album with its stored filter, when it has one; a filter that does not read gives
    // no rules and "all rules".
    static AlbumDialog existing(std::int64_t album, std::string_view name, const std::optional<std::string>& filter);

    // "New Album", "New Smart Album", "Rename Album" or "Edit Smart Album".
    const char* title() const;
    // The rules as the catalog's filter, each value converted from its text.
    catalog::Filter filter() const;
};

}  // namespace vantorel::ui
