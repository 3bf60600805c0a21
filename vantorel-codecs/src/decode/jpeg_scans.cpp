#include "decode/jpeg_scans.hpp"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

#include <jpeglib.h>
#include <jerror.h>
// The installed internal header, for libjpeg's module interfaces: the coefficient arrays of a
// buffered-image decompressor (cinfo->coef), and a coefficient controller of our own in its place,
// which calls the decompressor's inverse DCT (cinfo->idct) over the columns its master gives.
#include <jpegint.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

namespace vantorel::codecs::jpeg_scans {

namespace {

constexpr int kMaxScans = 500;  // as TurboJPEG's scan limit: more is refused by the one-pass decoder
constexpr int kSmoothedCoefficients = 10;  // the DC and the first nine AC values block smoothing estimates
constexpr JDIMENSION kBands = 12;           // of the output pass, at most

bool is_restart(std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// A block's position of each zigzag index (ITU-T T.81 figure A.6): scans name coefficients in
// zigzag order, the coefficient arrays hold them in natural order.
constexpr std::array<std::uint8_t, 64> kNatural{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace

std::optional<Layout> read_layout(Bytes b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    Layout out;
    out.segments.emplace_back(0, 2);
    std::array<int, 256> index_of_id{};
    index_of_id.fill(-1);
    bool frame = false;
    std::size_t pos = 2;
    for (;;) {
        if (pos + 2 > b.size() || b[pos] != 0xFF) return std::nullopt;  // bytes between segments
        std::size_t at = pos;
        while (at + 1 < b.size() && b[at + 1] == 0xFF) ++at;  // fill bytes
        if (at + 2 > b.size()) return std::nullopt;
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xD9) {
            out.segments.emplace_back(pos, at + 2);
            break;
        }
        if (marker == 0x00 || marker == 0x01 || is_restart(marker) || marker == 0xD8 || marker == 0xDC)
            return std::nullopt;
        if (at + 4 > b.size()) return std::nullopt;
        const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        const std::size_t end = at + 2 + length;
        if (length < 2 || end > b.size()) return std::nullopt;
        const Bytes payload = b.subspan(at + 4, length - 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Only a Huffman-coded progressive frame of 8-bit samples.
            if (marker != 0xC2 || frame || payload.size() < 6 || payload[0] != 8) return std::nullopt;
            const int count = payload[5];
            if (count < 1 || count > 4 || payload.size() != 6 + 3 * std::size_t(count)) return std::nullopt;
            for (int c = 0; c < count; ++c) {
                const std::uint8_t id = payload[6 + 3 * c];
                if (index_of_id[id] >= 0) return std::nullopt;
                index_of_id[id] = c;
            }
            out.component_count = count;
            frame = true;
        }
        if (marker == 0xDB && !out.scans.empty()) out.tables_after_first_scan = true;
        if (marker != 0xDA) {
            out.segments.emplace_back(pos, end);
            pos = end;
            continue;
        }
        if (!frame || payload.empty()) return std::nullopt;
        const std::size_t count = payload[0];
        if (count < 1 || count > 4 || payload.size() != 1 + 2 * count + 3) return std::nullopt;
        Scan scan;
        for (std::size_t i = 0; i < count; ++i) {
            const int c = index_of_id[payload[1 + 2 * i]];
            if (c < 0 || (scan.components >> c & 1u)) return std::nullopt;
            scan.components |= 1u << c;
        }
        scan.ss = payload[1 + 2 * count];
        scan.se = payload[2 + 2 * count];
        scan.ah = payload[3 + 2 * count] >> 4;
        scan.al = payload[3 + 2 * count] & 15;
        // The entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
        std::size_t data = end;
        for (;;) {
            const auto* found = static_cast<const std::uint8_t*>(std::memchr(b.data() + data, 0xFF, b.size() - data));
            if (!found) return std::nullopt;
            data = static_cast<std::size_t>(found - b.data());
            if (data + 1 >= b.size()) return std::nullopt;
            const std::uint8_t next = b[data + 1];
            if (next == 0x00 || is_restart(next)) {
                data += 2;
                continue;
            }
            break;
        }
        scan.begin = pos;
        scan.end = data;
        out.after.push_back(out.segments.size());
        out.scans.push_back(scan);
        if (out.scans.size() > kMaxScans) return std::nullopt;
        pos = data;
    }
    if (!frame || out.scans.empty()) return std::nullopt;
    return out;
}

namespace {

// Each scan touches (component, coefficient) pairs: its components' DC for a DC scan, its
// component's band for an AC scan.
template <typename Each>
void for_each_value(const Scan& scan, int components, Each&& each) {
    for (int c = 0; c < components; ++c)
        if (scan.components >> c & 1u)
            for (int k = scan.ss; k <= std::min(scan.se, 63); ++k) each(c, k);
}

int root(std::vector<int>& parent, int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

std::vector<int> chains_of(const Layout& layout) {
    const int n = static_cast<int>(layout.scans.size());
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    std::array<std::array<int, 64>, 4> first{};
    for (auto& row : first) row.fill(-1);
    for (int s = 0; s < n; ++s)
        for_each_value(layout.scans[s], layout.component_count, [&](int c, int k) {
            int& owner = first[c][k];
            if (owner < 0) owner = s;
            else parent[root(parent, s)] = root(parent, owner);
        });
    std::vector<int> chain(n, -1), number(n, -1);
    int chains = 0;
    for (int s = 0; s < n; ++s) {
        const int r = root(parent, s);
        if (number[r] < 0) number[r] = chains++;
        chain[s] = number[r];
    }
    return chain;
}

namespace {

// What libjpeg's progressive decoder says of the scan sequence as it reads it (jdphuff's checks):
// whether it warns of an inconsistent progression, and each coefficient's precision at the end
// (-1: never sent, else the last scan's Al).
struct Progression {
    bool warned = false;
    std::array<std::array<int, 64>, 4> bits{};
};

Progression progression_of(const Layout& layout) {
    Progression p;
    for (auto& row : p.bits) row.fill(-1);
    for (const Scan& scan : layout.scans)
        for (int c = 0; c < layout.component_count; ++c) {
            if (!(scan.components >> c & 1u)) continue;
            if (scan.ss != 0 && p.bits[c][0] < 0) p.warned = true;
            for (int k = scan.ss; k <= std::min(scan.se, 63); ++k) {
                if (scan.ah != std::max(p.bits[c][k], 0)) p.warned = true;
                p.bits[c][k] = scan.al;
            }
        }
    return p;
}

// The file's bytes for one decompressor: the given byte ranges one after the other.
struct RangeSource {
    jpeg_source_mgr pub{};
    const std::uint8_t* file = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t next = 0;
};

void source_init(j_decompress_ptr) {}
void source_term(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<RangeSource*>(cinfo->src);
    static const JOCTET kEoi[2] = {0xFF, JPEG_EOI};
    if (s->next >= s->ranges.size()) {
        // As libjpeg's memory source: a warning, then an EOI marker.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->pub.next_input_byte = kEoi;
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    const auto [begin, end] = s->ranges[s->next++];
    s->pub.next_input_byte = s->file + begin;
    s->pub.bytes_in_buffer = end - begin;
    return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* s = reinterpret_cast<RangeSource*>(cinfo->src);
    auto left = static_cast<std::size_t>(count);
    while (left > s->pub.bytes_in_buffer) {
        left -= s->pub.bytes_in_buffer;
        (void)source_fill(cinfo);
    }
    s->pub.next_input_byte += left;
    s->pub.bytes_in_buffer -= left;
}

// Errors jump back; warnings are noted, except the one every chain without the DC scans meets
// (an AC scan before any DC scan of its component), which the file as a whole does not give.
struct Errors {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    bool warned = false;
};

[[noreturn]] void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1); }

void on_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* e = reinterpret_cast<Errors*>(cinfo->err);
    if (e->pub.msg_code == JWRN_BOGUS_PROGRESSION && e->pub.msg_parm.i[1] == 0) return;
    e->warned = true;
}

void quiet(j_common_ptr) {}

// One chain's decompressor over the file without the other chains' scans.
struct Chain {
    jpeg_decompress_struct cinfo{};
    Errors errors;
    RangeSource source;
    jvirt_barray_ptr* arrays = nullptr;
    bool created = false;

    Chain() = default;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Sets up the decompressor and reads the header; false on any error.
bool open_chain(Chain& chain) {
    chain.cinfo.err = jpeg_std_error(&chain.errors.pub);
    chain.errors.pub.error_exit = on_error;
    chain.errors.pub.emit_message = on_message;
    chain.errors.pub.output_message = quiet;
    if (setjmp(chain.errors.jump)) return false;
    jpeg_create_decompress(&chain.cinfo);
    chain.created = true;
    chain.source.pub.init_source = source_init;
    chain.source.pub.fill_input_buffer = source_fill;
    chain.source.pub.skip_input_data = source_skip;
    chain.source.pub.resync_to_restart = jpeg_resync_to_restart;
    chain.source.pub.term_source = source_term;
    chain.cinfo.src = &chain.source.pub;
    return jpeg_read_header(&chain.cinfo, TRUE) == JPEG_HEADER_OK;
}

// The chain's coefficients by libjpeg's transcoding reader.
bool read_chain(Chain& chain) {
    if (!open_chain(chain)) return false;
    if (setjmp(chain.errors.jump)) return false;
    chain.arrays = jpeg_read_coefficients(&chain.cinfo);
    return chain.arrays != nullptr && !chain.errors.warned;
}

// The chain whose coefficient arrays the others are joined into: read in buffered-image mode,
// which keeps its arrays (libjpeg's transcoding reader would hand them over, but no more).
bool read_output_chain(Chain& chain) {
    if (!open_chain(chain)) return false;
    if (setjmp(chain.errors.jump)) return false;
    chain.cinfo.buffered_image = TRUE;
    if (!jpeg_start_decompress(&chain.cinfo)) return false;
    for (;;) {
        const int done = jpeg_consume_input(&chain.cinfo);
        if (done == JPEG_SUSPENDED) return false;
        if (done == JPEG_REACHED_EOI) break;
    }
    chain.arrays = chain.cinfo.coef ? chain.cinfo.coef->coef_arrays : nullptr;
    return chain.arrays != nullptr && !chain.errors.warned;
}

// Row pointers of component c's whole coefficient array, asked for top to bottom (rows never
// written come zeroed, as libjpeg gives them).
bool array_rows(Chain& chain, int c, bool writable, std::vector<JBLOCKROW>& rows) {
    const jpeg_component_info& comp = chain.cinfo.comp_info[c];
    const auto height = static_cast<JDIMENSION>(
        (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor);
    rows.resize(height);
    if (setjmp(chain.errors.jump)) return false;
    for (JDIMENSION r = 0; r < height; ++r)
        rows[r] = (*chain.cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&chain.cinfo),
                                                         chain.arrays[c], r, 1, writable ? TRUE : FALSE)[0];
    return true;
}

bool same_frame(const jpeg_decompress_struct& a, const jpeg_decompress_struct& b) {
    if (a.image_width != b.image_width || a.image_height != b.image_height || a.num_components != b.num_components)
        return false;
    for (int c = 0; c < a.num_components; ++c) {
        const jpeg_component_info &x = a.comp_info[c], &y = b.comp_info[c];
        if (x.h_samp_factor != y.h_samp_factor || x.v_samp_factor != y.v_samp_factor ||
            x.width_in_blocks != y.width_in_blocks || x.height_in_blocks != y.height_in_blocks)
            return false;
    }
    return true;
}

// A component none of a decompressor's scans carries has no quantisation table latched: it gets
// the one its first scan would have latched (no table changes after the first scan).
bool latch_tables(jpeg_decompress_struct& cinfo) {
    for (int c = 0; c < cinfo.num_components; ++c) {
        jpeg_component_info& comp = cinfo.comp_info[c];
        if (comp.quant_table) continue;
        const JQUANT_TBL* defined = comp.quant_tbl_no >= 0 && comp.quant_tbl_no < NUM_QUANT_TBLS
                                        ? cinfo.quant_tbl_ptrs[comp.quant_tbl_no]
                                        : nullptr;
        if (!defined) return false;
        auto* latched = static_cast<JQUANT_TBL*>(
            (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, sizeof(JQUANT_TBL)));
        *latched = *defined;
        comp.quant_table = latched;
    }
    return true;
}

using ComponentRows = std::array<std::vector<JBLOCKROW>, 4>;

// A coefficient controller (libjpeg's module interface) whose output side reads coefficients
// already whole in memory, block for block as jdcoefct.c's multi-scan decompress_data does; it
// has no input side. Several decompressors share the rows, each making a band of the picture.
struct SharedCoefficients {
    jpeg_d_coef_controller pub;
    const ComponentRows* rows;
};

void shared_start_input(j_decompress_ptr) {}
int shared_consume(j_decompress_ptr) { return JPEG_SUSPENDED; }
void shared_start_output(j_decompress_ptr cinfo) { cinfo->output_iMCU_row = 0; }

int shared_decompress(j_decompress_ptr cinfo, JSAMPIMAGE output_buf) {
    const ComponentRows& rows = *reinterpret_cast<SharedCoefficients*>(cinfo->coef)->rows;
    const JDIMENSION last_iMCU_row = cinfo->total_iMCU_rows - 1;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        jpeg_component_info* comp = &cinfo->comp_info[ci];
        if (!comp->component_needed) continue;
        int block_rows = comp->v_samp_factor;
        if (cinfo->output_iMCU_row >= last_iMCU_row) {
            block_rows = static_cast<int>(comp->height_in_blocks % comp->v_samp_factor);
            if (block_rows == 0) block_rows = comp->v_samp_factor;
        }
        const inverse_DCT_method_ptr inverse_dct = cinfo->idct->inverse_DCT[ci];
        const JDIMENSION first_row = cinfo->output_iMCU_row * comp->v_samp_factor;
        JSAMPARRAY out = output_buf[ci];
        for (int r = 0; r < block_rows; ++r) {
            const JBLOCKROW blocks = rows[ci][first_row + r];
            JDIMENSION column = 0;
            for (JDIMENSION b = cinfo->master->first_MCU_col[ci]; b <= cinfo->master->last_MCU_col[ci]; ++b) {
                (*inverse_dct)(cinfo, comp, blocks[b], out, column);
                column += comp->DCT_scaled_size;
            }
            out += comp->DCT_scaled_size;
        }
    }
    return ++cinfo->output_iMCU_row < cinfo->total_iMCU_rows ? JPEG_ROW_COMPLETED : JPEG_SCAN_COMPLETED;
}

// Rows [first, end) of the picture by libjpeg's output pass (inverse DCT, upsampling, colour
// conversion) over the shared coefficients, into interleaved RGB rows of `pixels`: a decompressor
// set up from the file's tables, frame and first scan header, its coefficient controller replaced.
bool write_band(Bytes file, const Layout& layout, const ComponentRows& rows, JDIMENSION first, JDIMENSION end,
                std::uint32_t width, std::uint32_t height, std::uint8_t* pixels) {
    Chain band;
    band.source.file = file.data();
    band.source.ranges.assign(layout.segments.begin(),
                              layout.segments.begin() + static_cast<std::ptrdiff_t>(layout.after.front()));
    band.source.ranges.emplace_back(layout.scans.front().begin, layout.scans.front().end);
    if (!open_chain(band)) return false;
    jpeg_decompress_struct& cinfo = band.cinfo;
    if (setjmp(band.errors.jump)) return false;
    cinfo.buffered_image = TRUE;
    cinfo.out_color_space = JCS_EXT_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = FALSE;
    if (!jpeg_start_decompress(&cinfo)) return false;
    auto* shared = static_cast<SharedCoefficients*>(
        (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, sizeof(SharedCoefficients)));
    shared->pub.start_input_pass = shared_start_input;
    shared->pub.consume_data = shared_consume;
    shared->pub.start_output_pass = shared_start_output;
    shared->pub.decompress_data = shared_decompress;
    shared->pub.coef_arrays = nullptr;
    shared->rows = &rows;
    cinfo.coef = &shared->pub;
    if (!latch_tables(cinfo)) return false;
    if (!jpeg_start_output(&cinfo, 1)) return false;
    if (cinfo.output_width != width || cinfo.output_height != height || cinfo.output_components != 3) return false;
    if (first > 0 && jpeg_skip_scanlines(&cinfo, first) != first) return false;
    const std::size_t stride = std::size_t{width} * 3;
    while (cinfo.output_scanline < end) {
        std::array<JSAMPROW, 16> out{};
        const JDIMENSION at = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, end - at);
        for (JDIMENSION i = 0; i < count; ++i) out[i] = pixels + (at + i) * stride;
        if (jpeg_read_scanlines(&cinfo, out.data(), count) == 0) return false;
    }
    return !band.errors.warned;
}

}  // namespace

std::optional<Buffer<std::uint8_t>> decode_rgb(Bytes file, std::uint32_t width, std::uint32_t height) {
    const auto layout = read_layout(file);
    if (!layout || layout->component_count != 3 || layout->tables_after_first_scan) return std::nullopt;
    const Progression progression = progression_of(*layout);
    if (progression.warned) return std::nullopt;
    // The one-pass decoder smooths blocks whose first coefficients stay short of full precision.
    for (int c = 0; c < layout->component_count; ++c)
        for (int k = 0; k < kSmoothedCoefficients; ++k)
            if (progression.bits[c][k] != 0) return std::nullopt;
    const std::vector<int> chain_of = chains_of(*layout);
    const int chains = *std::max_element(chain_of.begin(), chain_of.end()) + 1;
    if (chains < 2) return std::nullopt;

    // Each chain's bytes: every segment, and its own scans where they lie.
    std::vector<std::unique_ptr<Chain>> decoders(chains);
    std::vector<std::size_t> bytes(chains, 0);
    for (auto& d : decoders) {
        d = std::make_unique<Chain>();
        d->source.file = file.data();
    }
    std::size_t segment = 0;
    for (std::size_t s = 0; s <= layout->scans.size(); ++s) {
        const std::size_t until = s < layout->scans.size() ? layout->after[s] : layout->segments.size();
        for (; segment < until; ++segment)
            for (auto& d : decoders) d->source.ranges.push_back(layout->segments[segment]);
        if (s == layout->scans.size()) break;
        const Scan& scan = layout->scans[s];
        decoders[chain_of[s]]->source.ranges.emplace_back(scan.begin, scan.end);
        bytes[chain_of[s]] += scan.end - scan.begin;
    }
    // Every (component, coefficient) comes from the chain whose scans carry it (zigzag indices).
    std::array<std::array<int, 64>, 4> owner{};
    for (auto& row : owner) row.fill(-1);
    for (std::size_t s = 0; s < layout->scans.size(); ++s)
        for_each_value(layout->scans[s], layout->component_count, [&](int c, int k) { owner[c][k] = chain_of[s]; });
    // The others are joined into the chain of the DC scans where one carries every component's DC
    // (its arrays have every block written, and it is small and soon read), else into the largest.
    // They are read meanwhile, the largest first, and joined as each is done, the smallest first.
    int output = static_cast<int>(std::max_element(bytes.begin(), bytes.end()) - bytes.begin());
    for (int j = 0; j < chains; ++j)
        if (std::all_of(owner.begin(), owner.begin() + layout->component_count, [&](const auto& o) { return o[0] == j; }))
            output = j;
    std::vector<int> order;
    for (int j = 0; j < chains; ++j)
        if (j != output) order.push_back(j);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return bytes[a] > bytes[b]; });
    std::vector<char> read(chains, 0);
    std::vector<tbb::task_group> reading(chains);
    for (const int j : order) reading[j].run([&, j] { read[j] = read_chain(*decoders[j]); });
    read[output] = read_output_chain(*decoders[output]);
    Chain& out = *decoders[output];

    std::array<std::vector<JBLOCKROW>, 4> into;
    bool joined = read[output] != 0;
    for (int c = 0; joined && c < layout->component_count; ++c) joined = array_rows(out, c, true, into[c]);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int j = *it;
        reading[j].wait();
        if (!joined || !read[j] || !same_frame(out.cinfo, decoders[j]->cinfo)) {
            joined = false;
            continue;
        }
        for (int c = 0; joined && c < layout->component_count; ++c) {
            std::array<bool, 64> mine{};
            bool any = false;
            for (int k = 0; k < 64; ++k) any |= mine[kNatural[k]] = owner[c][k] == j;
            if (!any) continue;
            std::vector<JBLOCKROW> from;
            if (!array_rows(*decoders[j], c, false, from)) {
                joined = false;
                break;
            }
            const jpeg_component_info& comp = out.cinfo.comp_info[c];
            const auto blocks = static_cast<JDIMENSION>(
                (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor);
            const std::vector<JBLOCKROW>& to_rows = into[c];
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, to_rows.size()),
                              [&](const tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t row = r.begin(); row < r.end(); ++row)
                                      for (JDIMENSION b = 0; b < blocks; ++b) {
                                          JCOEF* to = to_rows[row][b];
                                          const JCOEF* src = from[row][b];
                                          for (int k = 0; k < 64; ++k)
                                              if (mine[k]) to[k] = src[k];
                                      }
                              });
        }
        decoders[j].reset();
    }
    if (!joined) return std::nullopt;

    // The output pass in bands of whole iMCU rows, each by its own decompressor.
    Buffer<std::uint8_t> pixels(std::size_t{width} * height * 3);
    const JDIMENSION imcu = static_cast<JDIMENSION>(out.cinfo.max_v_samp_factor) * DCTSIZE;
    const JDIMENSION imcu_rows = (height + imcu - 1) / imcu;
    const auto bands = static_cast<int>(std::clamp<JDIMENSION>(imcu_rows / 2, 1, kBands));
    std::vector<char> written(bands, 0);
    tbb::parallel_for(0, bands, [&](int b) {
        const JDIMENSION first = imcu_rows * b / bands * imcu;
        const JDIMENSION end = std::min<JDIMENSION>(height, imcu_rows * (b + 1) / bands * imcu);
        written[b] = write_band(file, *layout, into, first, end, width, height, pixels.data());
    });
    if (std::find(written.begin(), written.end(), 0) != written.end()) return std::nullopt;
    return pixels;
}

}  // namespace vantorel::codecs::jpeg_scans
