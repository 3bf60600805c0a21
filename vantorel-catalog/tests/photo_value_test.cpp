/*
 * Checks the JSON form of a photo record, first as one exact string, which fixes key order and
 * number format, then key by key with the optional fields filled.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vantorel/catalog/photo_value.hpp"

namespace {

using namespace vantorel;
using catalog::PhotoRecord;

TEST(PhotoValue, EveryKeyInByteOrderWithNullForAbsentValues) {
    PhotoRecord p;
    p.id = 7;
    p.path = "/photos/a.jpg";
    p.name = "a.jpg";
    p.ext = "jpg";
    p.folder = "/photos";
    p.width = 6000;
    p.height = 4000;
    p.bytes = 5000000000;
    p.mtime = -86400000;
    p.added_at = 1766300000000;
    // JSON has no NaN, so this must come out as null, just like the absent iso and focal.
    p.aperture = std::nan("");
    p.shutter = 0.004;
    p.flag = catalog::PickFlag::Pick;
    p.copy_name = "";
    // The expected text is several raw strings joined by the compiler. Times and sizes beyond 32
    // bits, and a time before 1970, must stay whole integers.
    EXPECT_EQ(json::to_string(catalog::photo_to_value(p)),
              R"({"added_at":1766300000000,"aperture":null,"bytes":5000000000,"camera":"","caption":"",)"
              R"("copy_name":"","copy_of":null,"copyright":"","creator":"","day":null,"edited":false,"ext":"jpg",)"
              R"("favorite":false,"flag":"pick","focal":null,"folder":"/photos","height":4000,"id":7,"iso":null,)"
              R"("keywords":[],"kind":"image","label":"","lens":"","missing":false,"mtime":-86400000,"name":"a.jpg",)"
              R"("orientation":1,"path":"/photos/a.jpg","rating":0,"recipe_rev":0,"rev":0,"shutter":0.004,)"
              R"("stack":null,"taken_at":null,"title":"","trashed":false,"width":6000})");

    p.kind = catalog::PhotoKind::Raw;
    p.flag = catalog::PickFlag::Reject;
    p.taken_at = 1700000000000;
    p.day = "2023-11-14";
    p.iso = 100;
    p.copy_of = 3;
    p.stack = 9;
    p.keywords = {"sea", "dusk"};
    const json::Value value = catalog::photo_to_value(p);
    const json::Object& o = *value.as_object();
    // The 36 columns of a photo row plus `keywords`. Absent values are written as null, so the
    // count doesn't depend on which fields are set.
    EXPECT_EQ(o.size(), 37u);
    EXPECT_EQ(*o.find("kind"), json::Value("raw"));
    EXPECT_EQ(*o.find("flag"), json::Value("reject"));
    // Iso is held as a floating number, so it is compared with 100.0, while `copy_of` stays an
    // integer.
    EXPECT_EQ(*o.find("iso"), json::Value(100.0));
    EXPECT_EQ(*o.find("day"), json::Value("2023-11-14"));
    EXPECT_EQ(*o.find("copy_of"), json::Value(3));
    EXPECT_EQ(json::to_string(*o.find("keywords")), R"(["sea","dusk"])");
}

}  // namespace
