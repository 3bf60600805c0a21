// Spots: pixels darker by 0.012 to 0.035 than their whole ring of radius p0.x picture pixels
// (twelve directions), with skin (t_aux1) all around.
float spot_key(vec3 c) { return 0.7 * c.g + 0.3 * c.b; }

vec4 fs_main(VsOut v) {
    vec2 uv = v.position.xy * u.p1.xy;
    float k = spot_key(textureLod(t_src, uv, 0.0).rgb);
    float least = 9.0;
    float m = textureLod(t_aux1, uv, 0.0).r;
    for (int i = 0; i < 12; ++i) {
        float a = float(i) * PI / 6.0;
        vec2 d = u.p0.x * vec2(cos(a), sin(a)) * u.size.zw;
        least = min(least, spot_key(textureLod(t_src, uv + d, 0.0).rgb) - k);
        m = min(m, textureLod(t_aux1, uv + 0.8 * d, 0.0).r);
    }
    return vec4(smoothstep(0.012, 0.035, least) * smoothstep(0.5, 0.9, m));
}
