// The last axis of a coefficient blur over folded rows (see "sm_fold"), as "gauss" takes its taps
// (size.x a side, weights in p1..p6, their sum in p0.w, the edge rows repeated as the clamping
// sampler would), drawn into a band of a stack of folded maps that starts at row p0.x.
vec4 tap_row(int j) {
    return j == 0 ? u.p1 : j == 1 ? u.p2 : j == 2 ? u.p3 : j == 3 ? u.p4 : j == 4 ? u.p5 : u.p6;
}
float tap_weight(int i) { return tap_row((i - 1) >> 2)[(i - 1) & 3]; }

vec4 fs_main(VsOut v) {
    ivec2 p = ivec2(v.position.xy) - ivec2(0, int(u.p0.x));
    int last = textureSize(t_src, 0).y - 1;
    vec4 sum = texelFetch(t_src, p, 0);
    for (int i = 1; i <= int(u.size.x); ++i)
        sum += tap_weight(i) * (texelFetch(t_src, ivec2(p.x, min(p.y + i, last)), 0) +
                                texelFetch(t_src, ivec2(p.x, max(p.y - i, 0)), 0));
    return sum / u.p0.w;
}
