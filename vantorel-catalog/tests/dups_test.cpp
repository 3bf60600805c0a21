/*
 * Checks the duplicate search against real rows and real files in a temporary folder. A test
 * describes photos as Row values, add() stores them and returns their ids, write() puts bytes on
 * disk where contents matter, and find() runs the search for comparison with the expected groups.
 * Exact groups need equal hashes and identical bytes; near groups need similar difference hashes,
 * matching shapes and compatible kinds. The last tests call the byte comparison directly, with
 * ordinary files and with pipes.
 */
#include "vantorel/catalog/dups.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "catalog_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;

// The photo columns the search reads, with harmless defaults.
struct Row {
    std::string file{};  // a name in the test folder; empty: "<id>.jpg"
    std::string kind = "image";
    std::string hash{};
    // None is stored as NULL, which means not hashed yet; an empty text is a different state and
    // counts as hashed.
    std::optional<std::string> dhash{};
    std::int64_t width = 300, height = 200;
    std::int64_t bytes = 1000;
    int edited = 0, rating = 0, favorite = 0;
    std::int64_t added = 1000;
    std::optional<std::int64_t> stack{};
    int trashed = 0, missing = 0;
    std::optional<std::int64_t> copy_of{};
};

// Pads to 16 digits, because a shorter text takes no part in the search: 0x0f0f becomes
// "0000000000000f0f".
std::string hex(std::uint64_t bits) { return fmt::format("{:016x}", bits); }

// A hash with `ones` one-bits.
std::uint64_t bits_with(int ones) { return ones == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << ones) - 1; }

// The folder is declared before the catalog, so it is destroyed after it and the database is
// closed by the time its folder goes.
class Dups : public ::testing::Test {
protected:
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");

    // Stores a row but creates no file, so a test about exact groups must also call write(). The
    // next free id is only needed to make up a file name; the id returned is the one SQLite
    // reports for the insert.
    std::int64_t add(const Row& r) {
        const std::int64_t next = query_int(cat.conn(), "SELECT COALESCE(MAX(id), 0) + 1 FROM photo");
        const std::string file = r.file.empty() ? std::to_string(next) + ".jpg" : r.file;
        // The 17 bound values fill 19 columns: ?2 serves as both name and name_key, and the
        // extension is a fixed 'jpg' whatever the file is called.
        auto stmt = cat.conn().prepare(
            "INSERT INTO photo(path, name, name_key, ext, folder, kind, hash, dhash, width, height, bytes, edited, "
            "rating, favorite, added, stack, trashed, missing, copy_of) "
            "VALUES (?1, ?2, ?2, 'jpg', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
        EXPECT_TRUE(stmt) << stmt.error().text();
        EXPECT_TRUE(stmt->bind_all((dir / file).string(), file, dir.path().string(), r.kind, r.hash, r.dhash,
                                   r.width, r.height, r.bytes, r.edited, r.rating, r.favorite, r.added, r.stack,
                                   r.trashed, r.missing, r.copy_of));
        auto ran = stmt->run();
        EXPECT_TRUE(ran) << ran.error().text();
        return cat.conn().last_insert_rowid();
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // search sees the complete bytes.
    void write(const std::string& file, const std::string& bytes) { std::ofstream(dir / file, std::ios::binary) << bytes; }

    // A failed search is recorded as a test failure and returned as no groups. A test that expects
    // an error must call find_duplicates itself.
    std::vector<DuplicateGroup> find() {
        auto groups = dups::find_duplicates(cat);
        EXPECT_TRUE(groups) << groups.error().text();
        return groups ? *groups : std::vector<DuplicateGroup>{};
    }
};

// Two photos with one hash and byte-identical files, differing in the given fields.
TEST_F(Dups, ExactGroupKeeperFollowsTheKeeperOrder) {
    struct Case {
        const char* what;
        Row a, b;
        int keeper;  // 0: a, 1: b
    };
    // Starts from the defaults with a common hash and lets the case change only the fields it is
    // about, so anything not named is a tie.
    auto row = [](auto set) {
        Row r;
        r.hash = "h";
        set(r);
        return r;
    };
    // The cases pin the order pairwise: edited beats rating, rating beats favorite, raw beats
    // pixels, and pixels beat bytes. Most expect the second photo, which has the higher id, so the
    // final lower-id rule cannot produce the answer by accident. In the 32-bit case 65536 x 65536
    // is 2^32, which would wrap to 0 in 32 bits and lose to 4 x 4 = 16.
    const Case cases[] = {
        {"rating 5 over 3", row([](Row& r) { r.rating = 3; }), row([](Row& r) { r.rating = 5; }), 1},
        {"all equal: lower id", row([](Row&) {}), row([](Row&) {}), 0},
        {"edited over a higher rating", row([](Row& r) { r.rating = 5; }), row([](Row& r) { r.edited = 1; }), 1},
        {"favorite on equal rating", row([](Row& r) { r.rating = 2; }), row([](Row& r) { r.rating = 2, r.favorite = 1; }), 1},
        {"rating over favorite", row([](Row& r) { r.rating = 3; }), row([](Row& r) { r.rating = 2, r.favorite = 1; }), 0},
        {"raw over more pixels", row([](Row& r) { r.width = 6000, r.height = 4000; }),
         row([](Row& r) { r.kind = "raw"; }), 1},
        {"more pixels", row([](Row& r) { r.width = 100; }), row([](Row&) {}), 1},
        {"pixels beyond 32 bits", row([](Row& r) { r.width = 65536, r.height = 65536; }),
         row([](Row& r) { r.width = 4, r.height = 4, r.bytes = 9000; }), 0},
        {"larger file", row([](Row&) {}), row([](Row& r) { r.bytes = 1001; }), 1},
        {"earlier added", row([](Row& r) { r.added = 2000; }), row([](Row& r) { r.added = 1500; }), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one catalog, and rows left from the previous case carry the same hash
        // and would join the group.
        exec(cat.conn(), "DELETE FROM photo");
        write("a.jpg", "same bytes");
        write("b.jpg", "same bytes");
        Row a = c.a, b = c.b;
        a.file = "a.jpg", b.file = "b.jpg";
        const std::int64_t ia = add(a), ib = add(b);
        // A group lists its members by ascending id whichever one is kept, so only the last field
        // depends on the case.
        const std::vector<DuplicateGroup> expected = {{DuplicateKind::Exact, {ia, ib}, c.keeper == 0 ? ia : ib}};
        EXPECT_EQ(find(), expected);
    }
}

// Both rows have an empty content hash, so only the near search can pair them. The difference
// hashes are equal and both aspects are 1.5, while the JPEG has 24 million pixels against 6
// million; the raw file is still kept.
TEST_F(Dups, RawBeatsAJpegWithMorePixelsInANearGroup) {
    const std::int64_t jpeg = add({.dhash = hex(0x0f0f), .width = 6000, .height = 4000});
    const std::int64_t raw = add({.kind = "raw", .dhash = hex(0x0f0f), .width = 3000, .height = 2000});
    EXPECT_EQ(find(), (std::vector<DuplicateGroup>{{DuplicateKind::Near, {jpeg, raw}, raw}}));
}

TEST_F(Dups, ExactSetsAreConfirmedByteForByte) {
    // The files agree for the first 65,536 bytes and in length, and differ only in the tail. A
    // comparison that stopped after that much would wrongly add "three.jpg" to the set.
    const std::string head(65'536, 'x');
    write("one.jpg", head + "tail-A");
    write("two.jpg", head + "tail-A");
    write("three.jpg", head + "tail-B");
    write("four.jpg", "same");
    write("five.jpg", "same");
    const std::int64_t one = add({.file = "one.jpg", .hash = "h1"});
    // Stored between the two matching files, so the search has to pair photos that are not
    // neighbours in id order.
    const std::int64_t three = add({.file = "three.jpg", .hash = "h1"});
    const std::int64_t two = add({.file = "two.jpg", .hash = "h1"});
    // An empty hash never takes part, whatever the files hold.
    add({.file = "four.jpg", .hash = ""});
    add({.file = "five.jpg", .hash = ""});
    // A file that cannot be read joins no set.
    add({.file = "gone.jpg", .hash = "h1"});
    (void)three;
    EXPECT_EQ(find(), (std::vector<DuplicateGroup>{{DuplicateKind::Exact, {one, two}, one}}));
}

TEST_F(Dups, ExactGroupsComeInHashOrderAndSplitIntoSetsOfIdenticalFiles) {
    for (const char* f : {"p", "q"}) write(std::string(f) + "1", f), write(std::string(f) + "2", f);
    write("r1", "r"), write("r2", "r");
    // Hash "b" holds two sets: the p files and the q files.
    const std::int64_t p1 = add({.file = "p1", .hash = "b"});
    // The p and q rows alternate, so splitting hash "b" into sets cannot depend on equal files
    // following each other.
    const std::int64_t q1 = add({.file = "q1", .hash = "b"});
    const std::int64_t p2 = add({.file = "p2", .hash = "b"});
    const std::int64_t q2 = add({.file = "q2", .hash = "b"});
    // "ab" sorts before "b"; "a" before "ab".
    const std::int64_t r1 = add({.file = "r1", .hash = "ab"});
    const std::int64_t r2 = add({.file = "r2", .hash = "ab"});
    // The r photos have the highest ids yet come first, because the hash decides the order of
    // groups. Within hash "b" the p set leads, as its first id is lower.
    EXPECT_EQ(find(), (std::vector<DuplicateGroup>{{DuplicateKind::Exact, {r1, r2}, r1},
                                                   {DuplicateKind::Exact, {p1, p2}, p1},
                                                   {DuplicateKind::Exact, {q1, q2}, q1}}));
}

TEST_F(Dups, NearPairsNeedCloseHashesAgreeingAspectsAndTheSameKind) {
    struct Case {
        const char* what;
        int distance;
        std::int64_t wa, ha, wb, hb;  // the lower id first
        const char* kind_a;
        const char* kind_b;
        bool joined;
    };
    // The aspect test is not symmetric. The results fit a tolerance of a tenth of the second
    // photo's aspect: 1.3 and 1.44 differ by 0.14, which is under 0.144 but over 0.13, so swapping
    // the two photos changes the outcome. Videos pair only with videos, while raw files and
    // pictures count as one kind here.
    const Case cases[] = {
        {"distance 5, aspects 1.5 and 1.4", 5, 300, 200, 280, 200, "image", "image", true},
        {"distance 6", 6, 300, 200, 280, 200, "image", "image", false},
        {"aspects 1.5 and 1.3", 0, 300, 200, 260, 200, "image", "image", false},
        {"portrait and landscape", 0, 200, 300, 300, 200, "image", "image", false},
        {"1.3 then 1.44", 0, 130, 100, 144, 100, "image", "image", true},
        {"1.44 then 1.3", 0, 144, 100, 130, 100, "image", "image", false},
        {"height 0 counts as 1", 0, 3, 0, 3, 1, "image", "image", true},
        {"video and still", 0, 300, 200, 300, 200, "video", "image", false},
        {"two videos", 0, 300, 200, 300, 200, "video", "video", true},
        {"raw and picture", 0, 300, 200, 300, 200, "raw", "image", true},
    };
    // Half of its 64 bits are set, so neither it nor its changed versions below fall to the rule
    // on too few or too many one-bits.
    const std::uint64_t base = 0x00ff'00ff'00ff'00ffull;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec(cat.conn(), "DELETE FROM photo");
        // The shift binds tighter than the exclusive or, so the mask is built first and then flips
        // exactly `distance` bits. For distance 5 it is 0x1f << 4 = 0x1f0; for distance 0 it is 0
        // and the hashes are equal.
        const std::uint64_t other = base ^ ((std::uint64_t{1} << c.distance) - 1) << 4;
        const std::int64_t a = add({.kind = c.kind_a, .dhash = hex(base), .width = c.wa, .height = c.ha});
        const std::int64_t b = add({.kind = c.kind_b, .dhash = hex(other), .width = c.wb, .height = c.hb});
        const auto groups = find();
        if (c.joined) {
            // Must be an ASSERT: with no group, the lines below would index an empty vector.
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(groups[0].kind, DuplicateKind::Near);
            EXPECT_EQ(groups[0].ids, (std::vector<std::int64_t>{a, b}));
        } else {
            EXPECT_TRUE(groups.empty());
        }
    }
}

TEST_F(Dups, HashesWithTooFewOrTooManyOneBitsTakeNoPart) {
    struct Case {
        int ones;
        bool joined;
    };
    // The accepted range is 6 to 58 with both ends included; the cases sit on each side of both
    // limits.
    for (const Case c : {Case{0, false}, Case{5, false}, Case{6, true}, Case{58, true}, Case{59, false}, Case{64, false}}) {
        SCOPED_TRACE(c.ones);
        exec(cat.conn(), "DELETE FROM photo");
        // The two rows are alike in hash and shape, so only the number of one-bits can keep them
        // apart. bits_with(6) is 0x3f; 64 has its own branch there because shifting by the full
        // width is undefined in C++.
        add({.dhash = hex(bits_with(c.ones))});
        add({.dhash = hex(bits_with(c.ones))});
        EXPECT_EQ(find().size(), c.joined ? 1u : 0u);
    }
}

TEST_F(Dups, BadDifferenceHashTextsTakeNoPart) {
    const std::uint64_t h = 0x0123'4567'89ab'cdefull;
    const std::int64_t lower = add({.dhash = hex(h)});
    // The same value in capital letters, which must still match the lower-case text.
    const std::int64_t upper = add({.dhash = "0123456789ABCDEF"});
    // One digit short, one too many, a letter outside the hex range, a sign and a leading space.
    // The last two are 16 characters long, and a lenient number parser would read them as the very
    // value of h and join them to the group.
    for (const char* bad : {"0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", "+123456789abcdef",
                            " 123456789abcdef"})
        add({.dhash = std::string(bad)});
    add({});  // no hash yet
    EXPECT_EQ(find(), (std::vector<DuplicateGroup>{{DuplicateKind::Near, {lower, upper}, lower}}));
}

TEST_F(Dups, StackedPhotosJoinOnlyThroughAThirdAndChainsJoin) {
    const std::uint64_t h = 0x00ff'00ff'00ff'00ffull;
    // Photos of one stack do not form a group by themselves, even with equal hashes.
    const std::int64_t s1 = add({.dhash = hex(h), .stack = 1});
    const std::int64_t s2 = add({.dhash = hex(h), .stack = 1});
    EXPECT_TRUE(find().empty());
    // One bit away from both and in no stack, so it links to each of them and brings the whole
    // stack into one group.
    const std::int64_t third = add({.dhash = hex(h ^ 1)});
    EXPECT_EQ(find(), (std::vector<DuplicateGroup>{{DuplicateKind::Near, {s1, s2, third}, s1}}));

    exec(cat.conn(), "DELETE FROM photo");
    // A and C are 10 bits apart, B 5 from each.
    const std::int64_t a = add({.dhash = hex(h)});
    // Stored before B, so when A and C are taken in id order nothing connects them yet; B has to
    // merge them afterwards.
    const std::int64_t c = add({.dhash = hex(h ^ 0x3ff00)});
    const std::int64_t b = add({.dhash = hex(h ^ 0x1f00)});
    // The complement is 64 bits from A, which puts D and E in a group of their own, listed second
    // because its lowest id is higher.
    const std::int64_t d = add({.dhash = hex(~h)});
    const std::int64_t e = add({.dhash = hex(~h ^ 1)});
    EXPECT_EQ(find(), (std::vector<DuplicateGroup>{{DuplicateKind::Near, {a, c, b}, a},
                                                   {DuplicateKind::Near, {d, e}, d}}));
}

TEST_F(Dups, ExactCopiesAreNotRepeatedAsNearButTheirKeeperIs) {
    write("a.jpg", "pixels");
    write("b.jpg", "pixels");
    const std::uint64_t h = 0x00ff'00ff'00ff'00ffull;
    const std::int64_t a = add({.file = "a.jpg", .hash = "h", .dhash = hex(h)});
    // The rating makes b the keeper although a has the lower id, so the near group below shows
    // that the keeper stands for the set, not its first member.
    const std::int64_t b = add({.file = "b.jpg", .hash = "h", .dhash = hex(h), .rating = 4});
    // Two bits away from both copies, but only b appears beside it; a is already covered by the
    // exact group. Exact groups come before near ones.
    const std::int64_t c = add({.dhash = hex(h ^ 3)});
    EXPECT_EQ(find(), (std::vector<DuplicateGroup>{{DuplicateKind::Exact, {a, b}, b},
                                                   {DuplicateKind::Near, {b, c}, b}}));
}

TEST_F(Dups, OnlyOriginalsPresentAndOutsideTheTrashTakePart) {
    EXPECT_TRUE(find().empty());
    for (const char* f : {"a.jpg", "b.jpg", "c.jpg"}) write(f, "x");
    const std::uint64_t h = 0x00ff'00ff'00ff'00ffull;
    const std::int64_t a = add({.file = "a.jpg", .hash = "h", .dhash = hex(h)});
    // The copy points at the very same file, so without the originals-only rule it would be a
    // perfect exact match for a. The next two rows would match in the same way if trash and
    // missing were not looked at.
    add({.file = "a.jpg", .hash = "h", .dhash = hex(h), .copy_of = a});
    add({.file = "b.jpg", .hash = "h", .dhash = hex(h), .trashed = 1});
    add({.file = "c.jpg", .hash = "h", .dhash = hex(h), .missing = 1});
    EXPECT_TRUE(find().empty());
    // The list of photos still to be hashed obeys the same three filters, and rows that already
    // have a hash are left out. It comes from the table alone: x.jpg was never written, yet it is
    // listed with its full path.
    const std::int64_t unhashed = add({.file = "x.jpg"});
    add({.file = "y.jpg", .trashed = 1});
    add({.file = "z.jpg", .missing = 1});
    add({.file = "w.jpg", .copy_of = unhashed});
    auto without = cat.photos_without_dhash();
    ASSERT_TRUE(without) << without.error().text();
    EXPECT_EQ(*without, (std::vector<std::pair<std::int64_t, std::string>>{{unhashed, (dir / "x.jpg").string()}}));
}

TEST_F(Dups, SetDhashStoresTheTextAndTheEmptyTextCountsAsHashed) {
    const std::int64_t a = add({.file = "a.jpg"});
    const std::int64_t b = add({.file = "b.jpg"});
    const std::int64_t c = add({.file = "c.jpg"});
    ASSERT_TRUE(cat.set_dhash(a, "00ff00ff00ff00ff"));
    // The empty text takes b off the waiting list, where only NULL keeps a photo.
    ASSERT_TRUE(cat.set_dhash(b, ""));
    // A quote in the text is a value, not SQL.
    ASSERT_TRUE(cat.set_dhash(999, "'; DROP TABLE photo; --"));
    auto without = cat.photos_without_dhash();
    ASSERT_TRUE(without) << without.error().text();
    EXPECT_EQ(*without, (std::vector<std::pair<std::int64_t, std::string>>{{c, (dir / "c.jpg").string()}}));
    EXPECT_EQ(query_int(cat.conn(), fmt::format("SELECT dhash = '00ff00ff00ff00ff' FROM photo WHERE id = {}", a)), 1);
    EXPECT_EQ(query_int(cat.conn(), fmt::format("SELECT dhash = '' FROM photo WHERE id = {}", b)), 1);
    // Setting the hash of the unknown id 999 succeeds but adds no row, and the table is still
    // there with its three photos.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo"), 3);
}

TEST_F(Dups, AnUnreadableRowEndsTheSearch) {
    add({.dhash = hex(0xff)});
    // SQLite keeps a text that cannot be turned into a number, so the row is stored and the
    // trouble appears only when the search reads the width.
    exec(cat.conn(), "UPDATE photo SET width = 'wide'");
    auto groups = dups::find_duplicates(cat);
    // The search gives back an error, not a list that silently lacks the row.
    ASSERT_FALSE(groups);
    EXPECT_EQ(groups.error().kind(), CatalogError::Kind::Sqlite);
}

TEST(FilesIdentical, ComparesWholeFiles) {
    TempDir dir;
    const std::string big(200'000, 'q');
    struct Case {
        std::string a, b;
        bool same;
    };
    // The lengths lie on and beyond 65,536 bytes. One file being a prefix of the other is tried
    // both ways round, and the case ending in "a" and "b" differs only in byte 200,001.
    const Case cases[] = {
        {"", "", true},
        {big, big, true},
        {big, big + "x", false},
        {big + "x", big, false},
        {big, big.substr(0, 65'536), false},
        {big.substr(0, 65'536), big.substr(0, 65'536), true},
        {big + "a", big + "b", false},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "a", std::ios::binary | std::ios::trunc) << c.a;
        std::ofstream(dir / "b", std::ios::binary | std::ios::trunc) << c.b;
        EXPECT_EQ(dups::files_identical(dir / "a", dir / "b"), c.same) << c.a.size() << " " << c.b.size();
    }
    // A path that cannot be read as a file gives false, not an error.
    EXPECT_FALSE(dups::files_identical(dir / "a", dir / "missing"));
    EXPECT_FALSE(dups::files_identical(dir / "a", dir.path()));
}

// Pipes hand out what was written so far, so reads come back short; the blocks are still filled.
TEST(FilesIdentical, ShortReadsStillFindEqualFilesEqual) {
    TempDir dir;
    std::string bytes;
    // The letters repeat every 26 bytes, so lost or shifted bytes would normally show up as a
    // difference.
    for (int i = 0; i < 70'000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    for (const char* name : {"a", "b"}) ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // a reader that gives up early closes its end
    // Opening a pipe for writing waits until someone opens it for reading, so the feeds need
    // threads of their own; on the test's thread the first open would never return.
    auto feed = [&](const char* name, std::size_t chunk) {
        const int fd = ::open((dir / name).c_str(), O_WRONLY);
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            const std::size_t n = std::min(chunk, bytes.size() - at);
            if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
            // Pausing after every 64th chunk lets the reader empty the pipe and get less than it
            // asked for.
            if (at % (chunk * 64) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::close(fd);
    };
    // The chunk sizes 7 and 3000 make the two sides come up short at different places. A
    // comparison that matched single reads instead of filled blocks would call these equal streams
    // different.
    std::thread a(feed, "a", 7), b(feed, "b", 3000);
    EXPECT_TRUE(dups::files_identical(dir / "a", dir / "b"));
    a.join();
    b.join();
}

}  // namespace
