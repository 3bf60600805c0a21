// One axis of a Gaussian blur: p0.xy one texel along the axis in uv, p0.z sigma in texels. At most
// 24 taps a side; past that the taps spread to reach ceil(2.4 sigma) and the linear sampler fills
// between them. The taps' weights come in p1..p6 (tap i at slot i - 1) and their sum in p0.w;
// taps on whole texels are fetched, the edge texel repeated as the clamping sampler would.
// GAUSS_SPREAD, defined in front for a sigma past 24 taps, compiles the spread taps in place of the
// whole-texel ones: llvmpipe runs the reads of a branch not taken. GAUSS_TAPS, defined in front as
// the count of whole-texel taps, writes them out in the loop's order in place of the loop over the
// count from p0.z: llvmpipe runs the loop at about twice the cost. GAUSS_HALF_WIDTH, defined in
// front with GAUSS_TAPS, has output column j take the taps around source column 2 j (one past the
// last on an even width reads as the clamped taps see it).
vec4 tap_row(int j) {
    return j == 0 ? u.p1 : j == 1 ? u.p2 : j == 2 ? u.p3 : j == 3 ? u.p4 : j == 4 ? u.p5 : u.p6;
}
float tap_weight(int i) { return tap_row((i - 1) >> 2)[(i - 1) & 3]; }

vec4 fs_main(VsOut v) {
    float s = max(u.p0.z, 0.5);
    float rf = ceil(2.4 * s);
    int r = int(min(rf, 24.0));
    vec4 sum;
#ifndef GAUSS_SPREAD
    {
        ivec2 p = ivec2(v.position.xy);
        ivec2 last = textureSize(t_src, 0) - 1;
        ivec2 axis = u.p0.x != 0.0 ? ivec2(1, 0) : ivec2(0, 1);
#ifdef GAUSS_HALF_WIDTH
        p.x *= 2;
        sum = texelFetch(t_src, min(p, last), 0);
#else
        sum = texelFetch(t_src, p, 0);
#endif
#ifdef GAUSS_TAPS
#define GAUSS_TAP(i)      \
    if (i <= GAUSS_TAPS) \
        sum += tap_weight(i) * (texelFetch(t_src, min(p + i * axis, last), 0) + texelFetch(t_src, max(p - i * axis, ivec2(0)), 0));
        GAUSS_TAP(1) GAUSS_TAP(2) GAUSS_TAP(3) GAUSS_TAP(4) GAUSS_TAP(5) GAUSS_TAP(6) GAUSS_TAP(7) GAUSS_TAP(8)
        GAUSS_TAP(9) GAUSS_TAP(10) GAUSS_TAP(11) GAUSS_TAP(12) GAUSS_TAP(13) GAUSS_TAP(14) GAUSS_TAP(15) GAUSS_TAP(16)
        GAUSS_TAP(17) GAUSS_TAP(18) GAUSS_TAP(19) GAUSS_TAP(20) GAUSS_TAP(21) GAUSS_TAP(22) GAUSS_TAP(23) GAUSS_TAP(24)
#else
        for (int i = 1; i <= r; ++i) {
            ivec2 o = i * axis;
            sum += tap_weight(i) * (texelFetch(t_src, min(p + o, last), 0) + texelFetch(t_src, max(p - o, ivec2(0)), 0));
        }
#endif
    }
#else
    {
        float stride = rf / float(r);
        sum = texture(t_src, v.uv);
        for (int i = 1; i <= r; ++i) {
            vec2 offset = float(i) * stride * u.p0.xy;
            sum += tap_weight(i) * (texture(t_src, v.uv + offset) + texture(t_src, v.uv - offset));
        }
    }
#endif
    return sum / u.p0.w;
}
