/*
 * Builds the JSON object for one photo, with one entry per field. Empty optionals become null
 * instead of being left out, so every photo has the same set of keys. Kind and flag are written as
 * names, not as numbers.
 */
#include "vantorel/catalog/photo_value.hpp"

namespace vantorel::catalog {

namespace {

template <class T>
json::Value optional_value(const std::optional<T>& v) {
    return v ? json::Value(*v) : json::Value();  // non-finite floats become null too
}

}  // namespace

json::Value photo_to_value(const PhotoRecord& p) {
    json::Object o;
    // insert_or_assign means that a key put twice keeps the later value.
    auto put = [&](std::string_view key, json::Value v) { o.insert_or_assign(std::string(key), std::move(v)); };
    put("id", p.id);
    put("path", p.path);
    put("name", p.name);
    put("ext", p.ext);
    put("folder", p.folder);
    put("kind", name_of(p.kind));
    put("width", p.width);
    put("height", p.height);
    put("orientation", p.orientation);
    put("bytes", p.bytes);
    put("mtime", p.mtime);
    put("taken_at", optional_value(p.taken_at));
    put("day", optional_value(p.day));
    put("added_at", p.added_at);
    put("camera", p.camera);
    put("lens", p.lens);
    put("iso", optional_value(p.iso));
    put("aperture", optional_value(p.aperture));
    put("shutter", optional_value(p.shutter));
    put("focal", optional_value(p.focal));
    put("rating", p.rating);
    put("flag", name_of(p.flag));
    put("label", p.label);
    put("favorite", p.favorite);
    put("title", p.title);
    put("caption", p.caption);
    put("creator", p.creator);
    put("copyright", p.copyright);
    put("edited", p.edited);
    put("rev", p.rev);
    put("recipe_rev", p.recipe_rev);
    put("copy_of", optional_value(p.copy_of));
    put("copy_name", p.copy_name);
    put("stack", optional_value(p.stack));
    put("missing", p.missing);
    put("trashed", p.trashed);
    // read_photo_row does not fill the keywords, so this array is empty unless the caller has
    // loaded them into the record beforehand.
    json::Array keywords(p.keywords.begin(), p.keywords.end());
    put("keywords", std::move(keywords));
    return json::Value(std::move(o));
}

}  // namespace vantorel::catalog
