// The vertical axis of both kernels of "gauss_pair" from two folded targets (two rows of the map in
// each texel, see "sm_fold") into the map's own rows: the wide one of size.x taps a side (weights
// in p1..p6, their sum in p0.z) from t_src into ba, the narrow one of size.y taps a side (weights
// in flags, sum in p0.w) from t_aux1 into rg. Rows above p0.x take rg at their own row, the others
// ba at their row less p0.y; by whole texels, each sum added as "gauss" adds it.
vec4 tap_row(int j) {
    return j == 0 ? u.p1 : j == 1 ? u.p2 : j == 2 ? u.p3 : j == 3 ? u.p4 : j == 4 ? u.p5 : u.p6;
}
float tap_weight(int i) { return tap_row((i - 1) >> 2)[(i - 1) & 3]; }

vec4 fs_main(VsOut v) {
    int rw = int(u.size.x);
    int rn = int(u.size.y);
    ivec2 p = ivec2(v.position.xy);
    bool top = p.y < int(u.p0.x);
    int row = top ? p.y : p.y - int(u.p0.y);
    int last = textureSize(t_src, 0).y - 1;
    vec4 cw = texelFetch(t_src, ivec2(p.x, row), 0);
    vec4 cn = texelFetch(t_aux1, ivec2(p.x, row), 0);
    vec2 wide = top ? cw.rg : cw.ba;
    vec2 narrow = top ? cn.rg : cn.ba;
    for (int i = 1; i <= rw; ++i) {
        vec4 a = texelFetch(t_src, ivec2(p.x, min(row + i, last)), 0);
        vec4 b = texelFetch(t_src, ivec2(p.x, max(row - i, 0)), 0);
        wide += tap_weight(i) * (top ? a.rg + b.rg : a.ba + b.ba);
    }
    for (int i = 1; i <= rn; ++i) {
        vec4 a = texelFetch(t_aux1, ivec2(p.x, min(row + i, last)), 0);
        vec4 b = texelFetch(t_aux1, ivec2(p.x, max(row - i, 0)), 0);
        narrow += u.flags[i - 1] * (top ? a.rg + b.rg : a.ba + b.ba);
    }
    return vec4(narrow / u.p0.w, wide / u.p0.z);
}
