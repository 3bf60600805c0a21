// Guided refinement, the local linear fit p = a I + b from the window means (mI, mp, mII, mIp)
// of t_src (of the output's size), regularised by p0.x: (a, b, 0, 1).
vec4 fs_main(VsOut v) {
    vec4 m = texelFetch(t_src, ivec2(v.position.xy), 0);
    float a = (m.w - m.x * m.y) / (max(m.z - m.x * m.x, 0.0) + u.p0.x);
    float b = m.y - a * m.x;
    return vec4(a, b, 0.0, 1.0);
}
