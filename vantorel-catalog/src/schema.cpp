/*
 * Holds the SQL text of the catalog's migration steps and hands it out by number; it runs nothing
 * itself. The first step builds the photo table and the tables that hang off it, the second adds
 * undo steps over history rows, and the third adds the rename journal. The steps have to run in
 * ascending order, since undo_step refers to photo and history. Foreign keys do much of the
 * clean-up when a photo is deleted, and SQLite applies them only on a connection with foreign_keys
 * switched on.
 */
#include "schema.hpp"

namespace vantorel::catalog::schema {
namespace {

// The partial unique index photo_path lets copies share the path of their original: among rows
// with one path, at most one may have a null copy_of. Photo indexes that start with trashed serve
// queries that fix it by equality and then range over or sort by the next column. photo_fts keeps
// no text of its own but reads photo_text, so the three triggers must mirror each write; the
// 'delete' command needs the exact old text, or stale index entries stay behind. Deleting a photo
// reaches the index too, because the cascade to photo_text fires its delete trigger.
constexpr const char* kStep1 = R"sql(
CREATE TABLE photo(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  ext TEXT NOT NULL,
  folder TEXT NOT NULL,
  kind TEXT NOT NULL,
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  orientation INTEGER NOT NULL DEFAULT 1,
  bytes INTEGER NOT NULL DEFAULT 0,
  mtime INTEGER NOT NULL DEFAULT 0,
  hash TEXT NOT NULL DEFAULT '',
  dhash TEXT,
  taken INTEGER,
  day TEXT,
  added INTEGER NOT NULL,
  batch INTEGER NOT NULL DEFAULT 0,
  camera TEXT NOT NULL DEFAULT '',
  lens TEXT NOT NULL DEFAULT '',
  iso REAL,
  aperture REAL,
  shutter REAL,
  focal REAL,
  lat REAL,
  lon REAL,
  rating INTEGER NOT NULL DEFAULT 0,
  flag TEXT NOT NULL DEFAULT 'none',
  label TEXT NOT NULL DEFAULT '',
  favorite INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL DEFAULT '',
  caption TEXT NOT NULL DEFAULT '',
  creator TEXT NOT NULL DEFAULT '',
  copyright TEXT NOT NULL DEFAULT '',
  edited INTEGER NOT NULL DEFAULT 0,
  edited_at INTEGER,
  rev INTEGER NOT NULL DEFAULT 1,
  recipe_rev INTEGER NOT NULL DEFAULT 1,
  copy_of INTEGER REFERENCES photo(id) ON DELETE SET NULL,
  copy_name TEXT NOT NULL DEFAULT '',
  stack INTEGER,
  missing INTEGER NOT NULL DEFAULT 0,
  trashed INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX photo_path ON photo(path) WHERE copy_of IS NULL;
CREATE INDEX photo_path_all ON photo(path);
CREATE INDEX photo_taken ON photo(trashed, taken, id, stack);
CREATE INDEX photo_added ON photo(trashed, added, id, stack);
CREATE INDEX photo_name ON photo(trashed, name_key, id, stack);
CREATE INDEX photo_rating ON photo(trashed, rating, taken, id, stack);
CREATE INDEX photo_edited ON photo(trashed, edited, edited_at, id, stack);
CREATE INDEX photo_favorite ON photo(id) WHERE favorite = 1;
CREATE INDEX photo_missing ON photo(id) WHERE missing = 1;
CREATE INDEX photo_folder ON photo(folder, trashed);
CREATE INDEX photo_day ON photo(trashed, day);
CREATE INDEX photo_batch ON photo(batch);
CREATE INDEX photo_hash ON photo(hash);
CREATE INDEX photo_stack ON photo(stack) WHERE stack IS NOT NULL;
CREATE INDEX photo_copy ON photo(copy_of) WHERE copy_of IS NOT NULL;
CREATE INDEX photo_camera ON photo(trashed, camera);
CREATE INDEX photo_lens ON photo(trashed, lens);

CREATE TABLE root(path TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;
CREATE TABLE keyword(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);
CREATE TABLE photo_keyword(
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  keyword INTEGER NOT NULL REFERENCES keyword(id) ON DELETE CASCADE,
  PRIMARY KEY(photo, keyword)
) WITHOUT ROWID;
CREATE INDEX photo_keyword_k ON photo_keyword(keyword, photo);
CREATE TABLE photo_text(
  id INTEGER PRIMARY KEY REFERENCES photo(id) ON DELETE CASCADE,
  text TEXT NOT NULL
);
CREATE VIRTUAL TABLE photo_fts USING fts5(
  text, content='photo_text', content_rowid='id', tokenize='trigram', detail=full
);
CREATE TABLE album(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  parent INTEGER REFERENCES album(id) ON DELETE SET NULL,
  kind TEXT NOT NULL,
  filter TEXT
);
CREATE TABLE album_photo(
  album INTEGER NOT NULL REFERENCES album(id) ON DELETE CASCADE,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  pos INTEGER NOT NULL,
  PRIMARY KEY(album, photo)
) WITHOUT ROWID;
CREATE INDEX album_photo_p ON album_photo(photo);
CREATE TABLE recipe(
  photo INTEGER PRIMARY KEY REFERENCES photo(id) ON DELETE CASCADE,
  json TEXT NOT NULL
);
CREATE TABLE history(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  at INTEGER NOT NULL,
  json BLOB NOT NULL
);
CREATE INDEX history_photo ON history(photo, id);
CREATE TABLE snapshot(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  at INTEGER NOT NULL,
  json TEXT NOT NULL
);
CREATE INDEX snapshot_photo ON snapshot(photo);
CREATE TABLE person(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '',
  cover TEXT NOT NULL DEFAULT ''
);
CREATE TABLE face(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  person INTEGER REFERENCES person(id) ON DELETE SET NULL,
  box TEXT NOT NULL,
  vector BLOB,
  hidden INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX face_photo ON face(photo);
CREATE INDEX face_person ON face(person, photo);
CREATE TABLE embedding(
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  model TEXT NOT NULL,
  rev INTEGER NOT NULL,
  vector BLOB NOT NULL,
  PRIMARY KEY(photo, model)
);

CREATE TRIGGER photo_text_i AFTER INSERT ON photo_text BEGIN
  INSERT INTO photo_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER photo_text_d AFTER DELETE ON photo_text BEGIN
  INSERT INTO photo_fts(photo_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER photo_text_u AFTER UPDATE ON photo_text BEGIN
  INSERT INTO photo_fts(photo_fts, rowid, text) VALUES ('delete', old.id, old.text);
  INSERT INTO photo_fts(rowid, text) VALUES (new.id, new.text);
END;
)sql";

// An undo step points at two history rows, before and after, and goes away with either of them or
// with its photo. The indexes on before and after let SQLite find the steps of a history row that
// is being deleted without scanning the table. The index on photo, future and pos gives one
// photo's steps for one value of future in pos order.
constexpr const char* kStep2 = R"sql(
CREATE TABLE undo_step(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  before INTEGER NOT NULL REFERENCES history(id) ON DELETE CASCADE,
  after INTEGER NOT NULL REFERENCES history(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  future INTEGER NOT NULL DEFAULT 0,
  pos INTEGER NOT NULL
);
CREATE INDEX undo_step_photo ON undo_step(photo, future, pos);
CREATE INDEX undo_step_before ON undo_step(before);
CREATE INDEX undo_step_after ON undo_step(after);
)sql";

// The journal of a batch rename: one row per file, written before the files move.
constexpr const char* kStep3 = R"sql(
CREATE TABLE rename_journal(
  batch INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  photo INTEGER,
  old_path TEXT NOT NULL,
  new_path TEXT NOT NULL,
  old_sidecar TEXT NOT NULL,
  new_sidecar TEXT NOT NULL,
  PRIMARY KEY(batch, seq)
) WITHOUT ROWID;
)sql";

}  // namespace

// The texts are static, so the pointer stays valid for the whole run and the caller must not free
// it. A new step needs its own constant and its own case; changing the text of a step does nothing
// for a database that has already run it.
const char* step_sql(int step) {
    switch (step) {
        case 1: return kStep1;
        case 2: return kStep2;
        case 3: return kStep3;
        // Zero, negative numbers and numbers past the last step give a null pointer, so a caller
        // has to test for it before use.
        default: return nullptr;
    }
}

}  // namespace vantorel::catalog::schema
