// The guided filter's linear coefficients from the local means of l and l^2 (t_src); p0.x eps.
vec4 fs_main(VsOut v) {
    vec2 m = texelFetch(t_src, ivec2(v.position.xy), 0).rg;
    float variance = max(m.y - m.x * m.x, 0.0);
    float a = variance / (variance + u.p0.x);
    return vec4(a, m.x - a * m.x, 0.0, 1.0);
}
