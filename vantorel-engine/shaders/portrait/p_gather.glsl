// Lens blur of the plate (t_src): 160 taps on a golden-angle spiral of radius coc x p0.x plate
// pixels (coc in t_aux1), each counted when its own radius reaches back, highlights weighted up
// by p0.y; the taps of the aperture's shape from p_gather_taps in the block `taps`.
// With p0.w, t_aux2 holds the least coc within reach of each of its texels: a tap that radius
// reaches back from is given 1 by the smoothstep, so the taps up to the last such (the taps'
// radii grow with their index, at most sqrt((i + 0.5) / 160)) skip reading their own.
// With p1.x, t_aux3 holds a subject cover: where it is 1 the plate stands in for the gather.
// Only the ring (GATHER_RING) weighs its taps: the other shapes leave the table's w unread.
// With GATHER_SCALED the table's x and y are already times the tap's radius on the shape, and the
// pixel's step (its radius in uv) places them: two products a tap fewer, the places within a
// float's rounding of those worked out in full.
layout(std140, binding = 1) uniform GatherTaps {
    vec4 rows[160];
} taps;

// The weight of a tap of colour c: highlights count more by p0.y.
float highlight(vec3 c) {
    float l = luma(max(c, vec3(0.0)));
    return 1.0 + u.p0.y * smoothstep(0.55, 1.1, l) * (6.0 + 10.0 * min(l, 4.0));
}

// The tap's own weight on the aperture: the ring's lighter middle, else 1.
float shape_weight(vec4 t) {
#ifdef GATHER_RING
    return t.w;
#else
    return 1.0;
#endif
}

// Where tap t of the pixel at uv, blur radius rp (step: rp plate pixels in uv), reads the plate.
vec2 tap_at(vec4 t, vec2 uv, float rp, vec2 step) {
#ifdef GATHER_SCALED
    return uv + t.xy * step;
#else
    return uv + t.xy * (t.z * rp) * u.size.zw;
#endif
}

// Adds tap t of the pixel at uv, blur radius rp, to the sums s and w, weighted by its colour, its
// shape weight and (`tap` only; a reaching tap's is 1) the smoothstep of its own radius.
void reaching_tap(vec4 t, vec2 uv, float rp, vec2 step, inout vec3 s, inout float w) {
    vec3 c = textureLod(t_src, tap_at(t, uv, rp, step), 0.0).rgb;
    float k = highlight(c) * shape_weight(t);
    s += c * k;
    w += k;
}

void tap(vec4 t, vec2 uv, float rp, vec2 step, inout vec3 s, inout float w) {
    float q = t.z * rp;
    vec2 p = tap_at(t, uv, rp, step);
    vec3 c = textureLod(t_src, p, 0.0).rgb;
    float own = textureLod(t_aux1, p, 0.0).r * u.p0.x;
    float k = smoothstep(-1.5, 0.5, own - 0.75 * q) * highlight(c) * shape_weight(t);
    s += c * k;
    w += k;
}

vec4 fs_main(VsOut v) {
    float rp = textureLod(t_aux1, v.uv, 0.0).r * u.p0.x;
    vec4 c0 = textureLod(t_src, v.uv, 0.0);
    float cover = u.p1.x > 0.5 ? texelFetch(t_aux3, ivec2(v.uv * vec2(textureSize(t_aux3, 0))), 0).r : 0.0;
    if (rp < 0.6 || cover >= 1.0) return vec4(c0.rgb, 1.0);
    float least = u.p0.w > 0.5 ? texelFetch(t_aux2, ivec2(v.uv * vec2(textureSize(t_aux2, 0))), 0).r * u.p0.x : 0.0;
    // Taps with radius at most x reach back; the margins cover the floats' rounding.
    float x = max(0.999 * least - 0.51, 0.0) / (0.75 * 1.001 * rp);
    int skip = x > 0.0 ? clamp(int(floor(160.0 * x * x - 0.5)), -1, 159) + 1 : 0;
    vec3 s = vec3(0.0);
    float w = 0.0;
    // Loops, not a branch: llvmpipe runs a loop only while one of its lanes does. Two taps an
    // iteration halve the loops' own cost; the sums keep the taps' order.
    vec2 step = rp * u.size.zw;
    int i = 0;
    for (; i + 1 < skip; i += 2) {
        reaching_tap(taps.rows[i], v.uv, rp, step, s, w);
        reaching_tap(taps.rows[i + 1], v.uv, rp, step, s, w);
    }
    for (; i < skip; ++i) reaching_tap(taps.rows[i], v.uv, rp, step, s, w);
    for (; i + 1 < 160; i += 2) {
        tap(taps.rows[i], v.uv, rp, step, s, w);
        tap(taps.rows[i + 1], v.uv, rp, step, s, w);
    }
    for (; i < 160; ++i) tap(taps.rows[i], v.uv, rp, step, s, w);
    return w > 0.001 ? vec4(s / w, 1.0) : vec4(c0.rgb, 1.0);
}
