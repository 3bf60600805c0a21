// The clone tool's spot pass, drawn over each spot's box, or with CLONE_RIM defined the pass that
// reads a heal spot's rim once for the whole disc; first what both share.
vec3 lg(vec3 x) { return log(enc3(max(x, 0.0)) + 0.08); }

vec3 at_px(vec2 p, vec2 n) { return textureLod(t_src, p / n, 0.0).rgb; }

bool inside(vec2 p, vec2 n) { return all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, n)); }

vec3 median3(vec3 a, vec3 b, vec3 c) { return max(min(a, b), min(max(a, b), c)); }

// p0 a spot's (target, source) in uv.
vec2 target_centre(vec4 p0, vec2 n) { return p0.xy * n; }

vec2 source_centre(vec4 p0, vec2 n) {
    vec2 tp = target_centre(p0, n);
    return tp + round(p0.zw * n - tp);
}

// The 40 rim directions at angles (k + 0.5) 2 pi / 40, folded by the compiler.
#define RIM_DIR(k) vec2(cos((float(k) + 0.5) * 2.0 * PI / 40.0), sin((float(k) + 0.5) * 2.0 * PI / 40.0))
const vec2 kRimDir[40] = vec2[40](
    RIM_DIR(0), RIM_DIR(1), RIM_DIR(2), RIM_DIR(3), RIM_DIR(4), RIM_DIR(5), RIM_DIR(6), RIM_DIR(7),
    RIM_DIR(8), RIM_DIR(9), RIM_DIR(10), RIM_DIR(11), RIM_DIR(12), RIM_DIR(13), RIM_DIR(14), RIM_DIR(15),
    RIM_DIR(16), RIM_DIR(17), RIM_DIR(18), RIM_DIR(19), RIM_DIR(20), RIM_DIR(21), RIM_DIR(22), RIM_DIR(23),
    RIM_DIR(24), RIM_DIR(25), RIM_DIR(26), RIM_DIR(27), RIM_DIR(28), RIM_DIR(29), RIM_DIR(30), RIM_DIR(31),
    RIM_DIR(32), RIM_DIR(33), RIM_DIR(34), RIM_DIR(35), RIM_DIR(36), RIM_DIR(37), RIM_DIR(38), RIM_DIR(39));
#undef RIM_DIR

#ifdef CLONE_RIM
// The heal spots' p0 and p1 as t_clone's, two vec4 a spot, spot i in span i of the table.
layout(std140, binding = 1) uniform RimSpots {
    vec4 p[512];
} spots;

// The heal rim of each spot, read once for the whole disc, into its span of a float target, 16
// spans of 64 texels a row: at k < 40 the median log difference of direction k (rgb) and whether
// its outer points lie inside the picture (alpha).
vec4 fs_main(VsOut v) {
    vec2 n = u.size.xy;
    int k = int(v.position.x) % 64;
    if (k >= 40) return vec4(0.0);
    int row = int(v.position.y) * 16 + int(v.position.x) / 64;
    vec4 p0 = spots.p[2 * row];
    vec2 tp = target_centre(p0, n);
    vec2 sp = source_centre(p0, n);
    float R = spots.p[2 * row + 1].x;
    vec2 e = kRimDir[k];
    float ok = inside(tp + e * 1.16 * R, n) && inside(sp + e * 1.16 * R, n) ? 1.0 : 0.0;
    vec3 d0 = lg(at_px(tp + e * R, n)) - lg(at_px(sp + e * R, n));
    vec3 d1 = lg(at_px(tp + e * 1.08 * R, n)) - lg(at_px(sp + e * 1.08 * R, n));
    vec3 d2 = lg(at_px(tp + e * 1.16 * R, n)) - lg(at_px(sp + e * 1.16 * R, n));
    return vec4(median3(d0, d1, d2), ok);
}
#else
// The spot's rim directions as the rim pass gave them (the difference in rgb), and their weights
// as vs_clone gives them.
layout(std140, binding = 1) uniform RimRow {
    vec4 w[40];
} rim;
layout(location = 1) flat in vec4 heal_w[10];

// One clone or heal spot: the disc of radius p1.x pixels at p0.xy copied from p0.zw (moved by
// whole pixels), healed (p1.w) by a robust log-encoded colour correction read on a rim of 40
// directions (`rim` and `heal_w`; kRimDir the directions), feathered (p1.y) and mixed at strength p1.z.
vec4 fs_main(VsOut v) {
    vec2 n = u.size.xy;
    vec4 s = texelFetch(t_src, ivec2(v.position.xy), 0);
    vec2 tp = target_centre(u.p0, n);
    vec2 sp = source_centre(u.p0, n);
    float R = u.p1.x;
    vec2 d = v.position.xy - tp;
    float r = length(d);
    vec2 g = sp + d;
    if (r >= R || !inside(g, n)) return s;
    // A whole-pixel offset: the source texel itself.
    vec3 c = texelFetch(t_src, clamp(ivec2(floor(g)), ivec2(0), ivec2(n) - 1), 0).rgb;
    if (u.p1.w > 0.5) {
        float rr = r / R;
        vec2 q = (d / R) * (min(rr, 0.985) / max(rr, 0.00001));
        vec3 corr = vec3(0.0);
        float hsum = 0.0;
        // Written out: in a loop the block's index is not a constant, and each read goes lane by lane.
#define HEAL_DIR(k) { vec2 de = q - kRimDir[k]; float h = heal_w[(k) / 4][(k) % 4] / (dot(de, de) + 0.012); corr += h * rim.w[k].rgb; hsum += h; }
        HEAL_DIR(0) HEAL_DIR(1) HEAL_DIR(2) HEAL_DIR(3) HEAL_DIR(4) HEAL_DIR(5) HEAL_DIR(6) HEAL_DIR(7)
        HEAL_DIR(8) HEAL_DIR(9) HEAL_DIR(10) HEAL_DIR(11) HEAL_DIR(12) HEAL_DIR(13) HEAL_DIR(14) HEAL_DIR(15)
        HEAL_DIR(16) HEAL_DIR(17) HEAL_DIR(18) HEAL_DIR(19) HEAL_DIR(20) HEAL_DIR(21) HEAL_DIR(22) HEAL_DIR(23)
        HEAL_DIR(24) HEAL_DIR(25) HEAL_DIR(26) HEAL_DIR(27) HEAL_DIR(28) HEAL_DIR(29) HEAL_DIR(30) HEAL_DIR(31)
        HEAL_DIR(32) HEAL_DIR(33) HEAL_DIR(34) HEAL_DIR(35) HEAL_DIR(36) HEAL_DIR(37) HEAL_DIR(38) HEAL_DIR(39)
#undef HEAL_DIR
        corr = hsum > 0.0 ? corr / max(hsum, 0.000001) : vec3(0.0);
        c = dec3(max(exp(lg(c) + corr) - 0.08, 0.0));
    }
    float m = (1.0 - smoothstep(1.0 - max(u.p1.y, 0.02), 1.0, r / R)) * u.p1.z;
    return vec4(mix(s.rgb, c, m), s.a);
}
#endif
