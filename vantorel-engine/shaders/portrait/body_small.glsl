// One cell of the body tool's reduced grid: the mean of four samples of the plane (t_src, in the
// source's frame) seen through the render's geometry (p0 to p3), nothing outside the source.
float plane_at(vec2 uv) {
    vec2 s = geo_map(uv, u.p0, u.p1, u.p2, u.p3);
    if (s.x < 0.0 || s.x > 1.0 || s.y < 0.0 || s.y > 1.0) return 0.0;
    return textureLod(t_src, s, 0.0).r;
}

vec4 fs_main(VsOut v) {
    vec2 e = 0.25 * u.size.zw;
    float m = 0.25 * (plane_at(v.uv + e) + plane_at(v.uv - e) + plane_at(v.uv + vec2(e.x, -e.y)) +
                      plane_at(v.uv - vec2(e.x, -e.y)));
    return vec4(m, m, m, 1.0);
}
