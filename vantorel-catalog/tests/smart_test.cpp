/*
 * Checks how filter rules, made of a field, an operator and a JSON value, become SQL conditions
 * with bound values, and how filters are read from and written to JSON. A stored album filter runs
 * through the JSON reader, then through each rule's conversion, and ends as one condition on the
 * photo table under the alias p. Some tests compare the SQL text and its parameters exactly,
 * others run the condition and compare the photo ids. The last groups cover the helpers that turn
 * typed text into rule values and the reader's error messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "sql_values.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/smart.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;

// On a parse failure the test is marked as failed and a default value is returned, so the caller
// goes on without touching an empty result.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << v.error().text();
    return v ? *v : json::Value();
}

// The value is JSON text, so a string needs its own quotes inside the C++ literal, as in
// "\"red\"".
Rule rule(std::string field, std::string op, std::string_view value_json) {
    return Rule{std::move(field), std::move(op), parse(value_json)};
}

class SmartTest : public ::testing::Test {
protected:
    // Must be declared before cat: members are built in this order and destroyed in reverse, so
    // the directory is there before the catalog opens in it and is released after the catalog
    // closes.
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");

    // The ids of the photos that match the condition, in id order.
    std::vector<std::int64_t> matching(const SqlCondition& c) {
        std::vector<std::int64_t> out;
        // The conditions name their columns through p, so the table needs exactly this alias.
        auto stmt = cat.conn().prepare("SELECT p.id FROM photo p WHERE " + c.sql + " ORDER BY p.id");
        EXPECT_TRUE(stmt) << stmt.error().text() << "\n" << c.sql;
        if (!stmt) return out;
        // The placeholders are plain "?", so the values must be in the order in which they appear
        // in the text.
        EXPECT_TRUE(bind_values(*stmt, c.params));
        for (;;) {
            auto row = stmt->step();
            EXPECT_TRUE(row) << row.error().text();
            // Ends on a failed step as well as after the last row; without the first check an
            // error would be dereferenced.
            if (!row || !*row) break;
            out.push_back(*stmt->integer(0));
        }
        return out;
    }

    // A conversion has two layers of result. The outer one fails when the database cannot be read,
    // the inner one when the rule itself is refused with a message for the user. This helper
    // expects both to succeed and gives an empty condition otherwise.
    SqlCondition sql_of(const Rule& r) {
        auto c = r.to_sql(cat.conn());
        EXPECT_TRUE(c) << c.error().text();
        if (!c) return SqlCondition{};
        EXPECT_TRUE(*c) << c->error();
        return *c ? **c : SqlCondition{};
    }

    // The counterpart for refused rules: the outer layer must succeed and the inner one must fail.
    // An accepted rule yields an empty string, so the caller's comparison fails as well.
    std::string message_of(const Rule& r) {
        auto c = r.to_sql(cat.conn());
        EXPECT_TRUE(c) << c.error().text();
        if (!c) return std::string();
        EXPECT_FALSE(*c) << (*c)->sql;
        return *c ? std::string() : c->error();
    }

    SqlCondition album_sql(std::int64_t album) {
        auto c = Catalog::album_sql(cat.conn(), album);
        EXPECT_TRUE(c) << c.error().text();
        return c ? *c : SqlCondition{};
    }

    // An absent filter or parent is stored as NULL. The returned id is that of the connection's
    // latest insert, so it is read straight after the statement has run.
    std::int64_t add_album(std::string_view kind, std::optional<std::string_view> filter,
                           std::optional<std::int64_t> parent = std::nullopt) {
        auto stmt = cat.conn().prepare("INSERT INTO album(name, kind, filter, parent) VALUES ('a', ?1, ?2, ?3)");
        EXPECT_TRUE(stmt);
        EXPECT_TRUE(stmt->bind_all(kind, filter, parent));
        EXPECT_TRUE(stmt->run());
        return cat.conn().last_insert_rowid();
    }
};

// Has two placeholders, so one number is bound twice. The margin grows with the number: 1e-6 for
// values up to 1, and 1e-3 for 1000.
constexpr const char* kTolerance = "abs(p.rating - ?) <= 1e-6 * max(1, abs(?))";

TEST_F(SmartTest, SmartAlbumJoinsItsRulesWithBoundValues) {
    const auto album =
        add_album("smart", R"({"match":"all","rules":[{"field":"rating","op":"atLeast","value":4},)"
                           R"({"field":"camera","op":"has","value":"abc"}]})");
    const SqlCondition c = album_sql(album);
    // Each rule stands in parentheses of its own, so an OR inside one rule cannot mix with the AND
    // between rules. A "has" text is wrapped in "%", with a backslash as the escape character.
    EXPECT_EQ(c.sql, "(p.rating >= ?) AND ((p.camera LIKE ? ESCAPE '\\'))");
    EXPECT_EQ(c.params, (std::vector<SqlValue>{4.0, std::string("%abc%")}));
}

TEST_F(SmartTest, EmptyNullOrUnreadableFilterListsEveryPhoto) {
    // In turn: no rules, NULL, cut-off JSON, a rule without a value, text after the end, and a
    // match of the wrong type. One unreadable part discards the whole filter, and the condition
    // "1" is true for each row.
    for (std::optional<std::string_view> filter :
         {std::optional<std::string_view>("{}"), std::optional<std::string_view>(), std::optional<std::string_view>("{"),
          std::optional<std::string_view>(R"({"rules":[{"field":"rating","op":"is"}]})"),
          std::optional<std::string_view>("{} x"), std::optional<std::string_view>(R"({"match":1})")}) {
        const SqlCondition c = album_sql(add_album("smart", filter));
        EXPECT_EQ(c, (SqlCondition{"1", {}})) << filter.value_or("NULL");
    }
}

TEST_F(SmartTest, UnknownFieldIsReportedAndContributesNothingInAStoredFilter) {
    const Filter f{"all", {rule("colour", "is", "\"red\"")}};
    EXPECT_EQ(f.validate(cat.conn()).value(), "This filter has a rule the app does not know. Remove it and try again.");
    const auto all = add_album("smart", R"({"rules":[{"field":"colour","op":"is","value":"red"}]})");
    // An unknown field becomes the false condition "0". Under "all" it leaves the album empty;
    // under "any" the other rules still decide, as the second album shows.
    EXPECT_EQ(album_sql(all), (SqlCondition{"(0)", {}}));
    const auto any = add_album(
        "smart",
        R"({"match":"any","rules":[{"field":"colour","op":"is","value":"red"},{"field":"edited","op":"is","value":true}]})");
    EXPECT_EQ(album_sql(any), (SqlCondition{"(0) OR ((p.edited = ?))", {std::int64_t{1}}}));
}

TEST_F(SmartTest, NumberRules) {
    struct Case {
        const char* op;
        const char* value;
        SqlCondition want;
    };
    const std::string tol = kTolerance;
    // "between" sorts its first two numbers, ignores more and matches nothing with fewer, while
    // "atLeast" and "atMost" take the first number, or 0 from an empty list. Several numbers for
    // "is" are joined by OR, and an unknown operator works like "is". "not" wraps the test in
    // coalesce because comparing NULL gives NULL, and NOT NULL would still drop photos without a
    // rating. An empty list gives "0" even for "not".
    const Case cases[] = {
        {"between", "[5, 3]", {"p.rating BETWEEN ? AND ?", {3.0, 5.0}}},
        {"between", "4", {"0", {}}},
        {"between", "[1, 2, 0]", {"p.rating BETWEEN ? AND ?", {1.0, 2.0}}},
        {"atLeast", "[]", {"p.rating >= ?", {0.0}}},
        {"atMost", "[2, 9]", {"p.rating <= ?", {2.0}}},
        {"is", "\"4\"", {"(" + tol + ")", {4.0, 4.0}}},
        {"is", "\" .5 \"", {"(" + tol + ")", {0.5, 0.5}}},
        {"is", "true", {"(" + tol + ")", {1.0, 1.0}}},
        {"is", "[3, 5]", {"(" + tol + ") OR (" + tol + ")", {3.0, 3.0, 5.0, 5.0}}},
        {"not", "3", {"NOT coalesce((" + tol + "), 0)", {3.0, 3.0}}},
        {"whatever", "\"1e3\"", {"(" + tol + ")", {1000.0, 1000.0}}},
        {"is", "[]", {"0", {}}},
        {"not", "[]", {"0", {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(sql_of(rule("rating", c.op, c.value)), c.want) << c.op << " " << c.value;
}

TEST_F(SmartTest, NumberRulesRefuseWhatIsNotAFiniteNumber) {
    // One bad entry refuses the whole list. "1e999" has the form of a number but overflows to
    // infinity, so it is refused too.
    for (const char* value : {"\"four\"", "null", "[1, \"x\"]", "{}", "[[1]]", "\"1e999\"", "\"\"", "\"+\""}) {
        EXPECT_EQ(message_of(rule("iso", "between", value)), "A rule of this filter needs a number.") << value;
    }
}

TEST_F(SmartTest, TextRules) {
    struct Case {
        const char* field;
        const char* op;
        const char* value;
        SqlCondition want;
    };
    const Case cases[] = {
        {"camera", "is", "\"Canon\"", {"(p.camera = ? COLLATE NOCASE)", {std::string("Canon")}}},
        {"lens", "not", "[\"a\", 5]", {"NOT coalesce((p.lens = ? COLLATE NOCASE) OR (p.lens = ? COLLATE NOCASE), 0)",
                                        {std::string("a"), std::string("5")}}},
        {"camera", "has", "\"50%\"", {"(p.camera LIKE ? ESCAPE '\\')", {std::string("%50\\%%")}}},
        {"folder", "hasNot", "\"a_b\\\\\"", {"NOT coalesce((p.folder LIKE ? ESCAPE '\\'), 0)", {std::string("%a\\_b\\\\%")}}},
        {"title", "is", "[]", {"0", {}}},
        {"title", "not", "[]", {"0", {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(sql_of(rule(c.field, c.op, c.value)), c.want) << c.field << " " << c.op;
    // Ordering operators are refused for text fields, not treated as "is".
    EXPECT_EQ(message_of(rule("camera", "atLeast", "\"x\"")),
              "This filter compares text with a number. Choose \"is\" or \"contains\".");
}

TEST_F(SmartTest, FieldIsCheckedBeforeOperatorAndValues) {
    // Field names are case-sensitive, so "Rating" is unknown although its operator and value would
    // suit rating.
    EXPECT_EQ(message_of(rule("Rating", "atLeast", "4")),
              "This filter has a rule the app does not know. Remove it and try again.");
    EXPECT_EQ(message_of(rule("rating", "between", "\"x\"")), "A rule of this filter needs a number.");
    // The same operator and value as for rating just above, but a text field is refused for its
    // operator, so the message about numbers does not appear.
    EXPECT_EQ(message_of(rule("kind", "between", "\"x\"")),
              "This filter compares text with a number. Choose \"is\" or \"contains\".");
}

TEST_F(SmartTest, ConditionsSelectTheRightPhotos) {
    // One landscape, one portrait and one square photo. The camera names differ only after "50",
    // photo 2 has no date, and photo 3's only face is hidden.
    exec(cat.conn(),
         "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, width, height, camera, taken, favorite) VALUES "
         "(1, '/p/1.jpg', '1.jpg', '1', 'jpg', '/p', 'image', 0, 300, 200, 'Cam 50%', 100, 1),"
         "(2, '/p/2.jpg', '2.jpg', '2', 'jpg', '/p', 'image', 0, 200, 300, 'Cam 50', NULL, 0),"
         "(3, '/p/3.jpg', '3.jpg', '3', 'jpg', '/p', 'image', 0, 200, 200, 'Cam 5000', 200, 0);"
         "INSERT INTO person(id) VALUES (1);"
         "INSERT INTO face(photo, person, box) VALUES (2, 1, '[]'), (3, 1, '[]');"
         "UPDATE face SET hidden = 1 WHERE photo = 3;");
    EXPECT_EQ(matching(sql_of(rule("orientation", "is", "\"Landscape\""))), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(matching(sql_of(rule("orientation", "is", "\"square\""))), (std::vector<std::int64_t>{3}));
    // With an unescaped "%" this would also find "Cam 50" and "Cam 5000".
    EXPECT_EQ(matching(sql_of(rule("camera", "has", "\"50%\""))), (std::vector<std::int64_t>{1}));
    // Photo 2 has no date and still counts as "not 100", which is the work of the coalesce.
    EXPECT_EQ(matching(sql_of(rule("takenAt", "not", "100"))), (std::vector<std::int64_t>{2, 3}));
    // Photo 3 has a face of this person too, but it is hidden.
    EXPECT_EQ(matching(sql_of(rule("person", "is", "1"))), (std::vector<std::int64_t>{2}));
    // Text that is no number is bound as -1, an id that no person here has, so "is" finds nothing
    // and "not" finds all three photos.
    EXPECT_EQ(matching(sql_of(rule("person", "is", "\"abc\""))), (std::vector<std::int64_t>{}));
    EXPECT_EQ(matching(sql_of(rule("person", "not", "\"abc\""))), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(matching(sql_of(rule("favorite", "is", "\"true\""))), (std::vector<std::int64_t>{1}));
}

TEST_F(SmartTest, TruthAndPersonValues) {
    struct Case {
        const char* field;
        const char* value;
        std::int64_t bound;
    };
    // A truth value is 1 only for true, the number 1, text that reads as 1, or exactly "true";
    // "True" and 1.5 give 0. A person id drops its fraction towards zero, so -3.5 becomes -3. It
    // stops at the largest 64-bit integer for 1e300, where a plain cast would be undefined, and is
    // -1 when no number can be read.
    const Case cases[] = {
        {"favorite", "true", 1},    {"favorite", "1", 1},      {"favorite", "\"1\"", 1}, {"favorite", "\" 1.0 \"", 1},
        {"favorite", "\"true\"", 1}, {"favorite", "\"True\"", 0}, {"favorite", "\"yes\"", 0}, {"edited", "1.5", 0},
        {"edited", "null", 0},      {"person", "\"abc\"", -1},  {"person", "2.9", 2},     {"person", "\"-3.5\"", -3},
        {"person", "true", 1},      {"person", "1e300", INT64_MAX}, {"person", "null", -1},
    };
    for (const Case& c : cases) {
        const SqlCondition got = sql_of(rule(c.field, "anything", c.value));
        // ASSERT rather than EXPECT, because the next line indexes the first parameter.
        ASSERT_EQ(got.params.size(), 1u) << c.field << " " << c.value;
        EXPECT_EQ(got.params[0], SqlValue(c.bound)) << c.field << " " << c.value;
    }
    EXPECT_EQ(sql_of(rule("person", "is", "7")).sql, "(p.id IN (SELECT photo FROM face WHERE person = ? AND hidden = 0))");
}

TEST_F(SmartTest, KeywordRulesMatchWholeNamesAndLevels) {
    exec(cat.conn(),
         "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added) VALUES "
         "(1, '/p/1.jpg', '1.jpg', '1', 'jpg', '/p', 'image', 0),"
         "(2, '/p/2.jpg', '2.jpg', '2', 'jpg', '/p', 'image', 0),"
         "(3, '/p/3.jpg', '3.jpg', '3', 'jpg', '/p', 'image', 0);"
         "INSERT INTO keyword(id, name) VALUES (10, 'Places|France|Paris'), (11, 'France'), (12, 'a_b');"
         "INSERT INTO photo_keyword(photo, keyword) VALUES (1, 10), (2, 11), (3, 12);");
    // Converting the rule already looks up the keywords and writes their ids into the SQL, so
    // there is nothing to bind. The condition is a snapshot: keywords added later need a new
    // conversion. Id 10 is found through its middle level, since "|" separates levels.
    EXPECT_EQ(sql_of(rule("keyword", "is", "\"France\"")),
              (SqlCondition{"(p.id IN (SELECT photo FROM photo_keyword WHERE keyword IN (10,11)))", {}}));
    EXPECT_EQ(matching(sql_of(rule("keyword", "is", "\"france\""))), (std::vector<std::int64_t>{1, 2}));
    // "is" needs a whole level, so "Fra" finds nothing here, while "has" accepts part of a name.
    EXPECT_EQ(matching(sql_of(rule("keyword", "is", "\"Fra\""))), (std::vector<std::int64_t>{}));
    EXPECT_EQ(matching(sql_of(rule("keyword", "has", "\"Fra\""))), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(matching(sql_of(rule("keyword", "is", "\"Places\""))), (std::vector<std::int64_t>{1}));
    // "_" and "%" are plain characters in keyword rules: "_" finds only a_b, and "a%" finds
    // nothing.
    EXPECT_EQ(matching(sql_of(rule("keyword", "has", "\"_\""))), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(matching(sql_of(rule("keyword", "is", "\"a%\""))), (std::vector<std::int64_t>{}));
    // With no matching keyword the list is NULL, which no keyword equals. The inner query then
    // returns no rows, and because IN over an empty set is false rather than NULL, the "not" rule
    // below still finds all three photos.
    EXPECT_EQ(sql_of(rule("keyword", "is", "\"Nowhere\"")),
              (SqlCondition{"(p.id IN (SELECT photo FROM photo_keyword WHERE keyword IN (NULL)))", {}}));
    EXPECT_EQ(matching(sql_of(rule("keyword", "not", "\"Nowhere\""))), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(SmartTest, AKeywordRuleWhoseKeywordsCannotBeReadIsAnErrorNotAnEmptyList) {
    const Filter f{"all", {rule("keyword", "is", "\"France\"")}};
    // Makes the keyword lookup itself fail. The error must arrive in the outer layer, or a broken
    // table would look like a keyword that nobody uses.
    exec(cat.conn(), "ALTER TABLE keyword RENAME TO old_keyword");
    auto condition = f.rules[0].to_sql(cat.conn());
    ASSERT_FALSE(condition);
    EXPECT_EQ(condition.error().text(), "sqlite error: no such table: keyword");
    auto checked = f.validate(cat.conn());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), "sqlite error: no such table: keyword");
    // Rules that read nothing still give their message.
    EXPECT_EQ(message_of(rule("colour", "is", "1")), "This filter has a rule the app does not know. Remove it and try again.");
}

TEST_F(SmartTest, MatchModeIsAnyOnlyWhenExactlyAny) {
    const char* rules = R"([{"field":"edited","op":"is","value":true},{"field":"favorite","op":"is","value":false}])";
    // The match mode is case-sensitive: "ANY" is not "any", so the rules are joined with AND.
    const auto upper = add_album("smart", std::string(R"({"match":"ANY","rules":)") + rules + "}");
    // The array form gives match and rules by position instead of by name.
    const auto any = add_album("smart", std::string(R"(["any",)") + rules + "]");
    EXPECT_EQ(album_sql(upper).sql, "((p.edited = ?)) AND ((p.favorite = ?))");
    EXPECT_EQ(album_sql(any).sql, "((p.edited = ?)) OR ((p.favorite = ?))");
}

TEST_F(SmartTest, AlbumsGroupsAndMissingAlbums) {
    const auto group = add_album("group", std::nullopt);
    const auto a = add_album("album", std::nullopt, group);
    const auto b = add_album("album", std::nullopt, group);
    EXPECT_EQ(album_sql(a), (SqlCondition{"p.id IN (SELECT photo FROM album_photo WHERE album = ?)", {a}}));
    // A group is the OR of its children, and the values follow the order of the children's
    // placeholders.
    EXPECT_EQ(album_sql(group),
              (SqlCondition{"(p.id IN (SELECT photo FROM album_photo WHERE album = ?)) OR "
                            "(p.id IN (SELECT photo FROM album_photo WHERE album = ?))",
                            {a, b}}));
    // An empty group and an id without an album both match nothing, unlike a smart album without
    // rules, which lists each photo.
    EXPECT_EQ(album_sql(add_album("group", std::nullopt)), (SqlCondition{"0", {}}));
    EXPECT_EQ(album_sql(999), (SqlCondition{"0", {}}));

    const auto self = add_album("group", std::nullopt);
    // A group that is its own parent is also its own child, so expanding it would go on without
    // end if the depth were not limited.
    exec(cat.conn(), ("UPDATE album SET parent = id WHERE id = " + std::to_string(self)).c_str());
    std::string want = "0";
    // Each level adds one pair of parentheses around its child's condition, and the innermost
    // level gives "0": nine pairs in all.
    for (int i = 0; i < 9; ++i) want = "(" + want + ")";
    EXPECT_EQ(album_sql(self).sql, want);
}

TEST(SmartEditor, ValueFromText) {
    struct Case {
        const char* key;
        const char* op;
        const char* text;
        const char* want;  // compact JSON
    };
    // Number fields read a comma list, and "between" gives a list even for one number. Text that
    // is not a number stays text, so that the rule can be refused later with a message, and 1e999
    // becomes null because JSON has no infinity. "has" takes the trimmed text as one string, where
    // "is" splits it at commas. Truth words ignore case and outer spaces, and an empty text means
    // true.
    const Case cases[] = {
        {"rating", "between", "3", "[3.0]"},
        {"rating", "is", "3, 4", "[3.0,4.0]"},
        {"rating", "is", "x", "\"x\""},
        {"rating", "is", "1e999", "null"},
        {"person", "is", "7", "7.0"},
        {"camera", "is", " , ", "[]"},
        {"camera", "has", " abc ", "\"abc\""},
        {"camera", "is", "a,b", "[\"a\",\"b\"]"},
        {"favorite", "is", "Yes", "true"},
        {"favorite", "is", " No ", "false"},
        {"edited", "is", "FALSE", "false"},
        {"edited", "is", "0", "false"},
        {"favorite", "is", "", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json::to_string(smart::value_from_text(c.key, c.op, c.text)), c.want) << c.key << " " << c.text;
}

TEST(SmartEditor, LabelsTextsAndOperators) {
    // List entries are joined with ", " and lose their quotes. 3.0 keeps its decimal while the
    // integer 100 has none, so the two kinds of number remain distinct.
    EXPECT_EQ(smart::value_text(parse(R"([3.0, "a"])")), "3.0, a");
    EXPECT_EQ(smart::value_text(parse("[100, 400]")), "100, 400");
    EXPECT_EQ(smart::value_text(parse("4.0")), "4.0");
    EXPECT_EQ(smart::value_text(parse("null")), "null");
    EXPECT_EQ(smart::value_text(parse("\"x\"")), "x");
    EXPECT_EQ(smart::op_label("foo"), "?");
    EXPECT_EQ(smart::op_label("hasNot"), "does not contain");
    EXPECT_EQ(smart::op_label("between"), "is between");
    const std::vector<std::string_view> text_ops{"is", "not", "has", "hasNot"};
    // An unknown field is offered the text operators here, although converting such a rule to SQL
    // is refused.
    const auto colour = smart::ops_for_field("colour");
    EXPECT_EQ(std::vector<std::string_view>(colour.begin(), colour.end()), text_ops);
    const auto rating = smart::ops_for_field("rating");
    EXPECT_EQ(std::vector<std::string_view>(rating.begin(), rating.end()),
              (std::vector<std::string_view>{"is", "not", "atLeast", "atMost", "between"}));
    const auto person = smart::ops_for_field("person");
    EXPECT_EQ(std::vector<std::string_view>(person.begin(), person.end()), (std::vector<std::string_view>{"is", "not"}));
    EXPECT_EQ(smart::default_match(), "all");
    // ASSERT, because the lines below index up to entry 20.
    ASSERT_EQ(smart::FIELDS.size(), 21u);
    EXPECT_EQ(smart::FIELDS[0].key, "rating");
    EXPECT_EQ(smart::FIELDS[19].label, "Orientation");
    EXPECT_EQ(smart::FIELDS[20].key, "person");
    EXPECT_EQ(smart::numeric_column("takenAt"), "p.taken");
    EXPECT_EQ(smart::numeric_column("keyword"), std::nullopt);
}

// The backslash has to be doubled before "%" and "_" get theirs, or the added backslashes would be
// doubled too. So a\%_b becomes a\\\%\_b.
TEST(SmartEscape, EscapesBackslashFirst) {
    EXPECT_EQ(escape_like("a\\%_b"), "a\\\\\\%\\_b");
    EXPECT_EQ(escape_like("plain"), "plain");
}

TEST(FilterJson, ReadsObjectAndArrayForms) {
    const Filter want{"any", {Rule{"rating", "between", parse("[100, 400]")}, Rule{"x", "y", json::Value()}}};
    // Object and array forms may be mixed, keys may come in any order, and unknown keys such as
    // "extra" and "z" are skipped.
    auto object = Filter::read_json(
        R"( {"rules":[{"field":"rating","op":"between","value":[100,400],"extra":1},["x","y",null]],"match":"any","z":[]} )");
    ASSERT_TRUE(object) << object.error().text();
    EXPECT_EQ(*object, want);
    auto array = Filter::read_json(R"(["any",[["rating","between",[100,400]],{"value":null,"op":"y","field":"x"}]])");
    ASSERT_TRUE(array) << array.error().text();
    EXPECT_EQ(*array, want);
    // An empty array leaves both members at their defaults, although a rule with too few entries
    // is an error.
    auto empty = Filter::read_json("[]");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Filter{});
    EXPECT_EQ(empty->match, "all");
}

TEST(FilterJson, ReportsTheReadersErrorsWithPositions) {
    struct Case {
        std::string text;
        const char* message;
    };
    // Columns count from 1 and mark where the reader noticed the problem: in the first row that is
    // the closing brace of the rule, 10 + 22 = 32 characters in. The nesting row has 40 characters
    // and 3 open levels before its brackets, so the 125th bracket, at column 165, opens level 128
    // and is refused.
    const Case cases[] = {
        {R"({"rules":[{"field":"a","op":"b"}]})", "missing field `value` at line 1 column 32"},
        {R"({"rules":[{"op":"b"}]})", "missing field `field` at line 1 column 20"},
        {R"({"rules":[{"field":"a","op":"b","field":"c","value":1}]})", "duplicate field `field` at line 1 column 40"},
        {R"({"match":"any","match":"all"})", "duplicate field `match` at line 1 column 23"},
        {R"({"rules":[["a","b"]]})", "invalid length 2, expected struct Rule with 3 elements at line 1 column 19"},
        {R"({"rules":[["a","b",1,2]]})", "trailing characters at line 1 column 22"},
        {R"({"rules":[5]})", "invalid type: integer `5`, expected struct Rule at line 1 column 11"},
        {R"({"rules":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
        {R"({"rules":[{"field":1,"op":"b","value":1}]})", "invalid type: integer `1`, expected a string at line 1 column 20"},
        {R"({"match":2.5})", "invalid type: floating point `2.5`, expected a string at line 1 column 12"},
        {R"("all")", "invalid type: string \"all\", expected struct Filter at line 1 column 5"},
        {"{}\n x", "trailing characters at line 2 column 2"},
        {R"({"rules":[{"field":"a","op":"b","value":)" + std::string(126, '[') + std::string(126, ']') + "}]}",
         "recursion limit exceeded at line 1 column 165"},
    };
    for (const Case& c : cases) {
        auto read = Filter::read_json(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().text(), c.message) << c.text;
    }
    // 127 levels in all still read.
    auto deep = Filter::read_json(R"({"rules":[{"field":"a","op":"b","value":)" + std::string(124, '[') +
                                  std::string(124, ']') + "}]}");
    EXPECT_TRUE(deep) << deep.error().text();
}

TEST(FilterJson, RuleListReaderTakesAnyNames) {
    json::TextReader reader(R"( [{"field":"nonsense","op":"??","value":{"a":1}}] )");
    auto rules = read_rules(reader);
    ASSERT_TRUE(rules) << rules.error().text();
    ASSERT_EQ(rules->size(), 1u);
    EXPECT_EQ((*rules)[0].field, "nonsense");
    EXPECT_EQ((*rules)[0].op, "??");
    EXPECT_EQ((*rules)[0].value, parse(R"({"a":1})"));
    EXPECT_TRUE(reader.finish());
}

TEST(FilterJson, WritesCompactJsonInTableOrder) {
    const Filter f{"all",
                   {Rule{"rating", "atLeast", smart::value_from_text("rating", "atLeast", "4")},
                    Rule{"camera", "has", smart::value_from_text("camera", "has", "a\"b")}}};
    EXPECT_EQ(f.to_json(),
              R"({"match":"all","rules":[{"field":"rating","op":"atLeast","value":4.0},)"
              R"({"field":"camera","op":"has","value":"a\"b"}]})");
    auto back = Filter::read_json(f.to_json());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
}

}  // namespace
