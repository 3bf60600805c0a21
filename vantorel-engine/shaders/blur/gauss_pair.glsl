// One axis of two Gaussians at once by whole texels, the edge texel repeated as the clamping sampler
// would: a wide one of size.x taps a side (weights in p1..p6 as the pass "gauss" takes them, their
// sum in p0.z) into ba and a narrow one of size.y <= size.x taps a side (weights in flags, sum in
// p0.w) into rg. p0.x: 0 along x, 1 along y; p0.y: 0 both blur the source's rg, 1 each blurs its
// own pair (narrow rg, wide ba). Each sum is added as "gauss" adds it.
// With UNFOLD defined in front, the vertical axis from folded targets (two rows of a map in each
// texel, see "sm_fold") into the map's own rows: rows above size.z take rg at their own row, the
// others ba at their row less size.w; the wide kernel reads t_src, and with UNFOLD 2 the narrow
// one t_aux1 (with UNFOLD 1 the wide one's sums go to rg, and ba holds 0 and 1).
// PAIR_WIDE and PAIR_NARROW, defined in front as size.x and size.y, write the taps out: llvmpipe
// runs the loop over a count in the uniforms at about twice the cost.
vec4 tap_row(int j) {
    return j == 0 ? u.p1 : j == 1 ? u.p2 : j == 2 ? u.p3 : j == 3 ? u.p4 : j == 4 ? u.p5 : u.p6;
}
float tap_weight(int i) { return tap_row((i - 1) >> 2)[(i - 1) & 3]; }

#ifdef PAIR_WIDE
#define PAIR_TAPS(T) \
    T(1) T(2) T(3) T(4) T(5) T(6) T(7) T(8) T(9) T(10) T(11) T(12) T(13) T(14) T(15) T(16) T(17) T(18) T(19) T(20) T(21) T(22) T(23) T(24)
#endif

#ifdef UNFOLD
vec2 unfold_wide_tap(int i, int x, int row, int last, bool top) {
    vec4 a = texelFetch(t_src, ivec2(x, min(row + i, last)), 0);
    vec4 b = texelFetch(t_src, ivec2(x, max(row - i, 0)), 0);
    return tap_weight(i) * (top ? a.rg + b.rg : a.ba + b.ba);
}
#if UNFOLD == 2
vec2 unfold_narrow_tap(int i, int x, int row, int last, bool top) {
    vec4 a = texelFetch(t_aux1, ivec2(x, min(row + i, last)), 0);
    vec4 b = texelFetch(t_aux1, ivec2(x, max(row - i, 0)), 0);
    return u.flags[(i - 1) & 3] * (top ? a.rg + b.rg : a.ba + b.ba);
}
#endif

// `acc` plus each of the kernel's `count` taps of `tap`, written out or looped.
#ifdef PAIR_WIDE
#define UNFOLD_TAP(acc, count, tap, i) \
    if (i <= count) acc += tap(i, p.x, row, last, top);
#define UNFOLD_TAPS(acc, count, tap)                                                                                  \
    UNFOLD_TAP(acc, count, tap, 1) UNFOLD_TAP(acc, count, tap, 2) UNFOLD_TAP(acc, count, tap, 3)                   \
    UNFOLD_TAP(acc, count, tap, 4) UNFOLD_TAP(acc, count, tap, 5) UNFOLD_TAP(acc, count, tap, 6)                   \
    UNFOLD_TAP(acc, count, tap, 7) UNFOLD_TAP(acc, count, tap, 8) UNFOLD_TAP(acc, count, tap, 9)                   \
    UNFOLD_TAP(acc, count, tap, 10) UNFOLD_TAP(acc, count, tap, 11) UNFOLD_TAP(acc, count, tap, 12)                \
    UNFOLD_TAP(acc, count, tap, 13) UNFOLD_TAP(acc, count, tap, 14) UNFOLD_TAP(acc, count, tap, 15)                \
    UNFOLD_TAP(acc, count, tap, 16) UNFOLD_TAP(acc, count, tap, 17) UNFOLD_TAP(acc, count, tap, 18)                \
    UNFOLD_TAP(acc, count, tap, 19) UNFOLD_TAP(acc, count, tap, 20) UNFOLD_TAP(acc, count, tap, 21)                \
    UNFOLD_TAP(acc, count, tap, 22) UNFOLD_TAP(acc, count, tap, 23) UNFOLD_TAP(acc, count, tap, 24)
#define WIDE_COUNT PAIR_WIDE
#define NARROW_COUNT PAIR_NARROW
#else
#define UNFOLD_TAPS(acc, count, tap) \
    for (int i = 1; i <= count; ++i) acc += tap(i, p.x, row, last, top);
#define WIDE_COUNT int(u.size.x)
#define NARROW_COUNT int(u.size.y)
#endif

vec4 fs_main(VsOut v) {
    ivec2 p = ivec2(v.position.xy);
    bool top = p.y < int(u.size.z);
    int row = top ? p.y : p.y - int(u.size.w);
    int last = textureSize(t_src, 0).y - 1;
    vec4 c = texelFetch(t_src, ivec2(p.x, row), 0);
    vec2 wide = top ? c.rg : c.ba;
    UNFOLD_TAPS(wide, WIDE_COUNT, unfold_wide_tap)
#if UNFOLD == 2
    vec4 cn = texelFetch(t_aux1, ivec2(p.x, row), 0);
    vec2 narrow = top ? cn.rg : cn.ba;
    UNFOLD_TAPS(narrow, NARROW_COUNT, unfold_narrow_tap)
    return vec4(narrow / u.p0.w, wide / u.p0.z);
#else
    return vec4(wide / u.p0.z, 0.0, 1.0);
#endif
}
#else
void pair_tap(int i, int rn, ivec2 p, ivec2 last, ivec2 axis, bool own, inout vec2 narrow, inout vec2 wide) {
    ivec2 o = i * axis;
    vec4 a = texelFetch(t_src, min(p + o, last), 0);
    vec4 b = texelFetch(t_src, max(p - o, ivec2(0)), 0);
    wide += tap_weight(i) * (own ? a.ba + b.ba : a.rg + b.rg);
    if (i <= rn) narrow += u.flags[(i - 1) & 3] * (a.rg + b.rg);
}

vec4 fs_main(VsOut v) {
    int rw = int(u.size.x);
    int rn = int(u.size.y);
    bool own = u.p0.y != 0.0;
    ivec2 p = ivec2(v.position.xy);
    ivec2 last = textureSize(t_src, 0) - 1;
    ivec2 axis = u.p0.x == 0.0 ? ivec2(1, 0) : ivec2(0, 1);
    vec4 c = texelFetch(t_src, p, 0);
    vec2 narrow = c.rg;
    vec2 wide = own ? c.ba : c.rg;
#ifdef PAIR_WIDE
#define PAIR_TAP(i) \
    if (i <= PAIR_WIDE) pair_tap(i, PAIR_NARROW, p, last, axis, own, narrow, wide);
    PAIR_TAPS(PAIR_TAP)
#else
    for (int i = 1; i <= rw; ++i) pair_tap(i, rn, p, last, axis, own, narrow, wide);
#endif
    return vec4(narrow / u.p0.w, wide / u.p0.z);
}
#endif
