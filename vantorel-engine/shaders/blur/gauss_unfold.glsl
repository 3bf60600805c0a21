// The vertical axis of "gauss" from a folded target (two rows of the map in each texel, see
// "sm_fold") into the map's own rows: rows above flags.x take rg at their own row, the others ba
// at their row less flags.y; p0 and the weights as "gauss" takes them, by whole texels, each sum
// added as "gauss" adds it. The result is (rg, 0, 1), as "gauss" leaves the guided coefficients.
vec4 tap_row(int j) {
    return j == 0 ? u.p1 : j == 1 ? u.p2 : j == 2 ? u.p3 : j == 3 ? u.p4 : j == 4 ? u.p5 : u.p6;
}
float tap_weight(int i) { return tap_row((i - 1) >> 2)[(i - 1) & 3]; }

vec4 fs_main(VsOut v) {
    float s = max(u.p0.z, 0.5);
    int r = int(min(ceil(2.4 * s), 24.0));
    ivec2 p = ivec2(v.position.xy);
    bool top = p.y < int(u.flags.x);
    int row = top ? p.y : p.y - int(u.flags.y);
    int last = textureSize(t_src, 0).y - 1;
    vec4 c = texelFetch(t_src, ivec2(p.x, row), 0);
    vec2 sum = top ? c.rg : c.ba;
    for (int i = 1; i <= r; ++i) {
        vec4 a = texelFetch(t_src, ivec2(p.x, min(row + i, last)), 0);
        vec4 b = texelFetch(t_src, ivec2(p.x, max(row - i, 0)), 0);
        sum += tap_weight(i) * (top ? a.rg + b.rg : a.ba + b.ba);
    }
    return vec4(sum / u.p0.w, 0.0, 1.0);
}
