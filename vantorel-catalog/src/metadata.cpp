/*
 * Writes photo fields and keywords to the catalog database and tidies keyword text before it is
 * stored. The setters for one photo run a single UPDATE that also raises `rev`. set_metadata and
 * set_keywords change many photos in one immediate transaction, commit it, and only then call
 * refresh_text_and_sidecars, so an error from that last step leaves the field changes in place.
 * Keywords reach the database through normalize_keyword, which builds on split and
 * collapse_white_space.
 */
#include "vantorel/catalog/metadata.hpp"

#include <algorithm>

#include "search_text.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::catalog {
namespace {

// SQLite's lower() and the NOCASE collation of `keyword.name` fold only A to Z.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // 'A' is 65 and 'a' is 97, hence the 32. Bytes of multi-byte UTF-8 characters pass unchanged,
    // so "É" and "é" stay different.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The sizes must be compared first: this form of std::equal reads as many characters from `b`
    // as `a` has and would run past the end of a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// The words of the text (split at runs of Unicode white space) joined by one space.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    // A gap is only remembered here and written before the next visible character, so white space
    // at either end leaves nothing: "  New \t York " becomes "New York".
    bool gap = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, length] = utf8_decode_at(text, i);
        if (is_white_space(c)) {
            gap = true;
        } else {
            if (gap && !out.empty()) out += ' ';
            gap = false;
            // The source bytes are copied as they are; the decoded character only serves the white
            // space test.
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

// Splits at every `separator`, giving each piece (empty ones included) to `piece`.
template <class F>
void split(std::string_view text, char separator, F piece) {
    // The piece is handed over before the end test, so the last one is not lost: "a||b" gives "a",
    // "" and "b", and an empty text gives one empty piece.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        piece(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

// The statement must take the value as ?1 and the photo id as ?2. The sidecar sync comes after the
// UPDATE and is not reached when that fails.
template <class V>
Result<void> set_field(Catalog& cat, std::string_view sql, const V& value, std::int64_t photo) {
    VANTOREL_TRY(cat.conn().run(sql, value, photo));
    (void)cat.sync_xmp(photo);  // a sidecar never fails the change
    return {};
}

}  // namespace

// Each level between "|" signs is tidied on its own and empty levels vanish: " Places | | New
// York " becomes "Places|New York". A text without any words gives an empty string, which
// parse_keywords and set_keywords drop.
std::string normalize_keyword(std::string_view text) {
    std::string out;
    split(text, '|', [&](std::string_view level) {
        std::string words = collapse_white_space(level);
        if (words.empty()) return;
        if (!out.empty()) out += '|';
        out += words;
    });
    return out;
}

// Splits at commas and keeps the first spelling of each name in its original place: "Sea, sea
// ,Sky" gives "Sea" and "Sky". Names are compared after normalizing, so differences in spacing do
// not hide a repeat.
std::vector<std::string> parse_keywords(std::string_view text) {
    std::vector<std::string> out;
    split(text, ',', [&](std::string_view piece) {
        std::string name = normalize_keyword(piece);
        if (name.empty()) return;
        const bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& kept) {
            return equal_ignoring_ascii_case(kept, name);
        });
        if (!seen) out.push_back(std::move(name));
    });
    return out;
}

// Ratings above 5 are stored as 5; the unsigned type already rules out values below 0.
Result<void> Catalog::set_rating(std::int64_t photo, std::uint8_t rating) {
    return set_field(*this, "UPDATE photo SET rating = ?1, rev = rev + 1 WHERE id = ?2",
                     static_cast<std::int64_t>(std::min<std::uint8_t>(rating, 5)), photo);
}

// The flag is stored as text, which pick_flag_from_text turns back into a PickFlag when the row is
// read.
Result<void> Catalog::set_flag(std::int64_t photo, PickFlag flag) {
    return set_field(*this, "UPDATE photo SET flag = ?1, rev = rev + 1 WHERE id = ?2", name_of(flag), photo);
}

// The label is stored exactly as given, without the trimming that set_metadata does.
Result<void> Catalog::set_label(std::int64_t photo, std::string_view label) {
    return set_field(*this, "UPDATE photo SET label = ?1, rev = rev + 1 WHERE id = ?2", label, photo);
}

// Goes straight to the connection instead of through set_field, so this change starts no sidecar
// sync. The value is stored as 0 or 1.
Result<void> Catalog::set_favorite(std::int64_t photo, bool favorite) {
    return conn_->run("UPDATE photo SET favorite = ?1, rev = rev + 1 WHERE id = ?2", static_cast<std::int64_t>(favorite),
                      photo);
}

// Overwrites all four fields on every listed photo, so an empty field in `metadata` clears what a
// photo had. An error on one photo returns before the commit that covers them all.
Result<void> Catalog::set_metadata(std::span<const std::int64_t> photos, const PhotoMetadata& metadata) {
    {
        auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
        if (!tx) return std::unexpected(tx.error());
        auto update = conn_->prepare(
            "UPDATE photo SET title = ?1, caption = ?2, creator = ?3, copyright = ?4, rev = rev + 1 WHERE id = ?5");
        if (!update) return std::unexpected(update.error());
        for (const std::int64_t photo : photos) {
            VANTOREL_TRY(update->rebind(trim_unicode(metadata.title), trim_unicode(metadata.caption),
                                        trim_unicode(metadata.creator), trim_unicode(metadata.copyright), photo));
            VANTOREL_TRY(update->run());
        }
        VANTOREL_TRY(tx->commit());
    }
    // The block above has ended the transaction by now, so refresh_search_text can open its own.
    return refresh_text_and_sidecars(photos);
}

// Replaces the whole keyword set of each photo; an empty list of names, or one with only blank
// names, removes all its keywords.
Result<void> Catalog::set_keywords(std::span<const std::int64_t> photos, std::span<const std::string> names) {
    std::vector<std::string> normalized;
    normalized.reserve(names.size());
    for (const std::string& name : names)
        if (std::string n = normalize_keyword(name); !n.empty()) normalized.push_back(std::move(n));
    {
        auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
        if (!tx) return std::unexpected(tx.error());
        auto unlink = conn_->prepare("DELETE FROM photo_keyword WHERE photo = ?1");
        auto add = conn_->prepare("INSERT OR IGNORE INTO keyword(name) VALUES (?1)");
        // The id is looked up by name rather than taken from the last insert, because an ignored
        // insert adds no row and so yields no new id.
        auto link = conn_->prepare("INSERT OR IGNORE INTO photo_keyword(photo, keyword) SELECT ?1, id FROM keyword WHERE name = ?2");
        auto touch = conn_->prepare("UPDATE photo SET rev = rev + 1 WHERE id = ?1");
        for (auto* stmt : {&unlink, &add, &link, &touch})
            if (!*stmt) return std::unexpected(stmt->error());
        for (const std::int64_t photo : photos) {
            VANTOREL_TRY(unlink->rebind(photo));
            VANTOREL_TRY(unlink->run());
            for (const std::string& name : normalized) {
                VANTOREL_TRY(add->rebind(name));
                VANTOREL_TRY(add->run());
                VANTOREL_TRY(link->rebind(photo, name));
                VANTOREL_TRY(link->run());
            }
            // Outside the keyword loop, so `rev` rises by one per listed photo however many
            // keywords changed, even when there are none.
            VANTOREL_TRY(touch->rebind(photo));
            VANTOREL_TRY(touch->run());
        }
        // Removes keywords that no photo uses any more. It has to wait until all photos are linked
        // again: run between unlinking and linking, it would delete keywords that are about to be
        // reused and give them new rows.
        VANTOREL_TRY(conn_->run(
            "DELETE FROM keyword WHERE NOT EXISTS (SELECT 1 FROM photo_keyword WHERE keyword = keyword.id)"));
        VANTOREL_TRY(tx->commit());
    }
    return refresh_text_and_sidecars(photos);
}

Result<void> Catalog::refresh_search_text(std::span<const std::int64_t> photos) {
    // Stops at the first photo that fails; the ones after it are not written.
    auto refresh = [&]() -> Result<void> {
        auto writer = SearchTextWriter::prepare(*conn_);
        if (!writer) return std::unexpected(writer.error());
        for (const std::int64_t photo : photos) VANTOREL_TRY(writer->write(photo));
        return {};
    };
    // SQLite does not nest BEGIN, so inside a caller's transaction the writes simply join it, and
    // the commit stays with the caller.
    if (conn_->in_transaction()) return refresh();
    // Outside a caller's transaction the photos share one, committed also after a failure, so that
    // the photos before it keep their new text as with one commit per statement, at a fraction of
    // the cost.
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto refreshed = refresh();
    // A failed commit is reported in place of the refresh result, since then none of the new text
    // was kept.
    VANTOREL_TRY(tx->commit());
    return refreshed;
}

// The search text goes first, and an error there returns before any sidecar is synced.
Result<void> Catalog::refresh_text_and_sidecars(std::span<const std::int64_t> photos) {
    VANTOREL_TRY(refresh_search_text(photos));
    sync_sidecars(photos);
    return {};
}

}  // namespace vantorel::catalog
