/*
 * Finds photos that show the same picture and names one keeper per group. The search reads the
 * visible originals by ascending id, groups those with equal stored hashes and confirms them by
 * comparing the files, then looks for near matches among 64-bit dhashes that differ in few bits.
 * The exact pass flags all but the keeper of each set, and the near pass skips the flagged ones,
 * so the exact pass must run first. The search itself changes nothing in the catalog; separate
 * methods list photos lacking a dhash and store one.
 */
#include "vantorel/catalog/dups.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "sqlite.hpp"

namespace vantorel::catalog {

// Uses the same filter as read_candidates, so only photos the search would look at are listed for
// hashing.
Result<std::vector<std::pair<std::int64_t, std::string>>> Catalog::photos_without_dhash() {
    auto stmt = conn_->prepare(
        "SELECT id, path FROM photo WHERE trashed = 0 AND copy_of IS NULL AND missing = 0 AND dhash IS NULL "
        "ORDER BY id");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto id = stmt->integer(0);
        if (!id) return std::unexpected(id.error());
        auto path = stmt->text(1);
        if (!path) return std::unexpected(path.error());
        out.emplace_back(*id, std::move(*path));
    }
}

// The text is not checked here. Anything but 16 hex digits is passed over by the near search, yet
// it is no longer NULL, so photos_without_dhash does not list the photo again.
Result<void> Catalog::set_dhash(std::int64_t photo, std::string_view dhash) {
    return conn_->run("UPDATE photo SET dhash = ?1 WHERE id = ?2", dhash, photo);
}

namespace dups {
namespace {

// fill writes up to this many bytes, so each buffer handed to it must be at least this large.
constexpr std::size_t kBlock = 65'536;

class File {
public:
    // A failed open leaves a negative descriptor, so is_open has to be asked before fill.
    explicit File(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copied object would close the same descriptor a second time.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool is_open() const { return fd_ >= 0; }

    // Fills the block until it is full or the file ends (a read may return fewer bytes than
    // asked); the byte count, or -1 on a read error.
    long fill(char* block) {
        std::size_t got = 0;
        while (got < kBlock) {
            const ssize_t n = ::read(fd_, block + got, kBlock - got);
            // A signal may interrupt the read before it has delivered a byte; that is no error,
            // and the read is repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return static_cast<long>(got);
    }

private:
    int fd_;
};

// "edited, rating, favorite, raw, pixels, bytes, earlier added, lower id", each deciding only on
// a tie of those before it.
bool strictly_better(const DuplicateCandidate& a, const DuplicateCandidate& b) {
    auto rank = [](const DuplicateCandidate& c) {
        // The width is widened before the product, since 70000 x 70000 is 4,900,000,000 and does
        // not fit in 32 bits. The added time and the id are negated because there the smaller
        // value wins.
        return std::tuple(c.edited, c.rating, c.favorite, c.raw, std::uint64_t{c.width} * c.height, c.bytes,
                          -c.added, -c.id);
    };
    return rank(a) > rank(b);
}

// Members taken in order; on a tie the later member wins.
std::int64_t keeper_of(const std::vector<const DuplicateCandidate*>& members) {
    // Needs at least one member; both callers pass sets of two or more.
    const DuplicateCandidate* best = members.front();
    for (const DuplicateCandidate* member : members)
        if (!strictly_better(*best, *member)) best = member;
    return best->id;
}

DuplicateGroup make_group(DuplicateKind kind, const std::vector<const DuplicateCandidate*>& members) {
    DuplicateGroup group{kind, {}, keeper_of(members)};
    for (const DuplicateCandidate* member : members) group.ids.push_back(member->id);
    return group;
}

// The ascending id order matters beyond this function: near_groups relies on it to know which
// photo of a pair has the lower id and which id comes first in a group.
Result<std::vector<DuplicateCandidate>> read_candidates(sql::Connection& conn) {
    auto stmt = conn.prepare(
        "SELECT id, path, kind, hash, dhash, width, height, bytes, edited, rating, favorite, added, stack\n"
        "    FROM photo WHERE trashed = 0 AND copy_of IS NULL AND missing = 0 ORDER BY id");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<DuplicateCandidate> out;
    std::optional<CatalogError> failed;
    // Keeps the first failed read; later reads of the row are skipped.
    auto take = [&failed](auto value, auto& into) {
        if (failed) return;
        if (!value) {
            failed = std::move(value.error());
            return;
        }
        into = std::move(*value);
    };
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        DuplicateCandidate c;
        std::string kind;
        std::int64_t width = 0, height = 0, edited = 0, favorite = 0;
        take(stmt->integer(0), c.id);
        take(stmt->text(1), c.path);
        take(stmt->text(2), kind);
        take(stmt->text(3), c.hash);
        take(stmt->optional_text(4), c.dhash);
        take(stmt->integer(5), width);
        take(stmt->integer(6), height);
        take(stmt->integer(7), c.bytes);
        take(stmt->integer(8), edited);
        take(stmt->integer(9), c.rating);
        take(stmt->integer(10), favorite);
        take(stmt->integer(11), c.added);
        take(stmt->optional_integer(12), c.stack);
        // Checked once the whole row has been read and before its values are used, so a half-read
        // candidate never gets into the list.
        if (failed) return std::unexpected(std::move(*failed));
        c.width = static_cast<std::uint32_t>(width);
        c.height = static_cast<std::uint32_t>(height);
        c.edited = edited != 0;
        c.favorite = favorite != 0;
        c.raw = kind == "raw";
        c.video = kind == "video";
        out.push_back(std::move(c));
    }
}

// Sets of byte-identical files among the candidates of each hash, in ascending hash order.
std::vector<DuplicateGroup> exact_groups(const std::vector<DuplicateCandidate>& candidates,
                                         std::vector<bool>& exact_copy) {
    // The keys are views into the candidates' own strings, so the vector must stay unchanged while
    // the map is in use. Photos without a hash are left out, as they would otherwise all share one
    // entry.
    std::map<std::string_view, std::vector<std::size_t>> by_hash;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (!candidates[i].hash.empty()) by_hash[candidates[i].hash].push_back(i);

    std::vector<DuplicateGroup> groups;
    for (const auto& [hash, members] : by_hash) {
        if (members.size() < 2) continue;
        // An equal hash alone is not taken as proof. Each file is compared with the first of each
        // set, which is enough because identity is transitive: if A equals C but not B, the sets
        // are {A, C} and {B}, and {B} is dropped. A file that cannot be opened matches nothing and
        // stays alone.
        std::vector<std::vector<const DuplicateCandidate*>> sets;
        for (std::size_t i : members) {
            const DuplicateCandidate& c = candidates[i];
            auto match = std::find_if(sets.begin(), sets.end(),
                                      [&](const auto& set) { return files_identical(set.front()->path, c.path); });
            if (match != sets.end())
                match->push_back(&c);
            else
                sets.push_back({&c});
        }
        for (const auto& set : sets) {
            if (set.size() < 2) continue;
            groups.push_back(make_group(DuplicateKind::Exact, set));
            // The members point into the candidates vector, so the pointer difference is the index
            // of the flag.
            for (const DuplicateCandidate* member : set)
                if (member->id != groups.back().keeper) exact_copy[static_cast<std::size_t>(member - candidates.data())] = true;
        }
    }
    return groups;
}

// Exactly 16 base-16 digits, either case.
std::optional<std::uint64_t> parse_dhash(const std::optional<std::string>& text) {
    if (!text || text->size() != 16) return std::nullopt;
    std::uint64_t bits = 0;
    for (char ch : *text) {
        int digit = -1;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        if (digit < 0) return std::nullopt;
        // Each digit pushes the earlier ones up by four bits: "1f" gives 1, then 1 x 16 + 15 = 31.
        // Sixteen digits fill the 64 bits exactly.
        bits = bits << 4 | static_cast<std::uint64_t>(digit);
    }
    return bits;
}

constexpr int kNearBits = 6;  // Hamming distances below this look alike

// Positions after `i` whose hashes lie within the distance; the hot loop of the search, built
// for the POPCNT instruction where the processor has it.
__attribute__((target_clones("popcnt", "default"))) void close_hashes(const std::uint64_t* bits, std::size_t n,
                                                                       std::size_t i, std::vector<std::uint32_t>& out) {
    // XOR leaves a 1 at each differing bit, so counting the ones gives the distance: 5 passes, 6
    // does not.
    const std::uint64_t h = bits[i];
    // Starting after i finds each pair once and never pairs a photo with itself.
    for (std::size_t j = i + 1; j < n; ++j)
        if (__builtin_popcountll(h ^ bits[j]) < kNearBits) out.push_back(static_cast<std::uint32_t>(j));
}

double aspect_of(const DuplicateCandidate& c) {
    // A height of 0 counts as 1, which avoids dividing by zero.
    return static_cast<double>(c.width) / static_cast<double>(c.height == 0 ? 1 : c.height);
}

// The tests after the distance; `a` is the one with the lower id.
bool may_join(const DuplicateCandidate& a, const DuplicateCandidate& b) {
    if (a.video != b.video) return false;
    // The shapes may differ by less than a tenth: 1.5 against 1.4 gives 0.071 and passes, 1.5
    // against 1.333 gives 0.125 and fails. The order counts, as 1.5 against 1.36 fails at 0.103
    // while 1.36 against 1.5 passes at 0.093. The small floor keeps the divisor above zero when b
    // has no width.
    if (std::abs(aspect_of(a) / std::max(aspect_of(b), 0.000001) - 1.0) >= 0.1) return false;
    // Photos of one stack are not joined directly, but a third photo outside it can still bring
    // both into one group.
    return !(a.stack && b.stack && *a.stack == *b.stack);
}

// Follows the parents up to the entry that is its own parent. Only the link of i is shortened; the
// entries on the way keep theirs.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
    std::size_t root = i;
    while (parent[root] != root) root = parent[root];
    parent[i] = root;
    return root;
}

std::vector<DuplicateGroup> near_groups(const std::vector<DuplicateCandidate>& candidates,
                                        const std::vector<bool>& exact_copy) {
    std::vector<const DuplicateCandidate*> near;
    std::vector<std::uint64_t> bits;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // The keeper of the exact set stands in for its copies here.
        if (exact_copy[i]) continue;
        auto parsed = parse_dhash(candidates[i].dhash);
        if (!parsed) continue;
        const int ones = std::popcount(*parsed);
        // Hashes with hardly any ones, or hardly any zeros, lie close together whatever the
        // pictures show: one with 3 ones and one with 2 differ in at most 5 bits and would match.
        // From 6 to 58 ones are kept.
        if (ones < 6 || ones > 58) continue;
        near.push_back(&candidates[i]);
        bits.push_back(*parsed);
    }
    const std::size_t n = near.size();

    // The pairs are found in parallel and joined in (i, j) order; the sets joined do not depend
    // on that order anyway.
    std::vector<std::vector<std::uint32_t>> partners(n);
    // Each i writes only to its own list, and the shared vectors are only read, so no lock is
    // needed.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 64), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            close_hashes(bits.data(), n, i, partners[i]);
            // Since j is greater than i and the list runs by ascending id, near[i] is the lower id
            // that may_join expects first.
            std::erase_if(partners[i], [&](std::uint32_t j) { return !may_join(*near[i], *near[j]); });
        }
    });

    std::vector<std::size_t> parent(n);
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    // Joining is transitive: if A is 5 bits from B and B is 5 bits from C, all three form one
    // group, though A and C may differ in 10 bits.
    for (std::size_t i = 0; i < n; ++i)
        for (std::uint32_t j : partners[i]) {
            const std::size_t ri = find_root(parent, i);
            const std::size_t rj = find_root(parent, j);
            // If both already share a root, this sets the root as its own parent again and changes
            // nothing.
            parent[ri] = rj;
        }

    std::map<std::size_t, std::vector<const DuplicateCandidate*>> sets;  // by root
    // Filled in index order, so the ids of each set ascend and the first is the lowest.
    for (std::size_t i = 0; i < n; ++i) sets[find_root(parent, i)].push_back(near[i]);
    std::vector<DuplicateGroup> groups;
    for (const auto& [root, members] : sets)
        if (members.size() >= 2) groups.push_back(make_group(DuplicateKind::Near, members));
    // The map is ordered by root, which depends on how the sets were joined. Sorting by lowest id
    // gives an order that does not, and no two groups tie, as no photo is in two of them.
    std::sort(groups.begin(), groups.end(),
              [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.ids.front() < b.ids.front(); });
    return groups;
}

}  // namespace

// A file that cannot be opened or read counts as different, so doubt never makes a duplicate. Two
// empty files are identical.
bool files_identical(const std::filesystem::path& a, const std::filesystem::path& b) {
    File fa(a), fb(b);
    if (!fa.is_open() || !fb.is_open()) return false;
    std::vector<char> block_a(kBlock), block_b(kBlock);
    for (;;) {
        const long na = fa.fill(block_a.data());
        const long nb = fb.fill(block_b.data());
        // fill comes back short only at the end of a file, so unequal counts mean unequal lengths.
        if (na < 0 || nb < 0 || na != nb) return false;
        if (std::memcmp(block_a.data(), block_b.data(), static_cast<std::size_t>(na)) != 0) return false;
        // Both files have ended with no difference found. A short last block does not stop the
        // loop; the next round reads 0 bytes and ends it here.
        if (na == 0) return true;
    }
}

Result<std::vector<DuplicateGroup>> find_duplicates(Catalog& catalog) {
    auto candidates = read_candidates(catalog.conn());
    if (!candidates) return std::unexpected(candidates.error());
    // Has one flag per candidate at the same index; exact_groups sets them and near_groups reads
    // them.
    std::vector<bool> exact_copy(candidates->size(), false);
    std::vector<DuplicateGroup> groups = exact_groups(*candidates, exact_copy);
    std::vector<DuplicateGroup> near = near_groups(*candidates, exact_copy);
    groups.insert(groups.end(), std::make_move_iterator(near.begin()), std::make_move_iterator(near.end()));
    return groups;
}

}  // namespace dups
}  // namespace vantorel::catalog
