// The spot map dilated by p0.x picture pixels: the largest value at the pixel and at 36 points on
// three rings.
vec4 fs_main(VsOut v) {
    vec2 uv = v.position.xy * u.p1.xy;
    float best = textureLod(t_src, uv, 0.0).r;
    for (int j = 1; j <= 3; ++j)
        for (int i = 0; i < 12; ++i) {
            float a = (float(i) + 0.5 * float(j)) * PI / 6.0;
            vec2 d = u.p0.x * float(j) / 3.0 * vec2(cos(a), sin(a)) * u.size.zw;
            best = max(best, textureLod(t_src, uv + d, 0.0).r);
        }
    return vec4(best);
}
