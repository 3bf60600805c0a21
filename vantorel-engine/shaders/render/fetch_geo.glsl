// The source seen through the render's geometry (p0..p3); transparent black outside it.
vec4 fs_main(VsOut v) {
    vec2 s = geo_map(v.uv, u.p0, u.p1, u.p2, u.p3);
    if (s.x < 0.0 || s.x > 1.0 || s.y < 0.0 || s.y > 1.0) return vec4(0.0);
    return texture(t_src, s);
}
