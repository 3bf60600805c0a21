// Guided refinement, the local linear fit p = a I + b from the window means (mI, mp, mII, mIp)
// of t_src (of the output's size, or as MEANS_AT reads them), regularised by p0.x: (a, b, 0, 1).
#ifndef MEANS_AT
#define MEANS_AT(t, p) texelFetch(t, p, 0)
#endif
vec4 fs_main(VsOut v) {
    vec4 m = MEANS_AT(t_src, ivec2(v.position.xy));
    float a = (m.w - m.x * m.y) / (max(m.z - m.x * m.x, 0.0) + u.p0.x);
    float b = m.y - a * m.x;
    return vec4(a, b, 0.0, 1.0);
}
