// Star points: the brights (t_src) less part of their surroundings (t_aux1), where the picture
// (t_aux2) outshines a ring of radius p0.y pixels and is not an edge, off people (t_aux3 when
// flags.y is set).
float ring_luma(vec2 q) { return enc1(max(luma(textureLod(t_aux2, q, 0.0).rgb), 0.0)); }

vec4 fs_main(VsOut v) {
    vec4 brights = textureLod(t_src, v.uv, 0.0);
    vec3 around = textureLod(t_aux1, v.uv, 0.0).rgb;
    float l = ring_luma(v.uv);
    float most = 0.0;
    float least = 9.0;
    for (int i = 0; i < 8; ++i) {
        float angle = float(i) * PI / 4.0;
        float r = ring_luma(v.uv + vec2(cos(angle), sin(angle)) * u.p0.y * u.size.zw);
        most = max(most, r);
        least = min(least, r);
    }
    float even = 1.0 - smoothstep(0.4, 0.65, most - least) * (1.0 - smoothstep(0.12, 0.24, l - most));
    float lamp = max(smoothstep(0.06, 0.16, l - most), smoothstep(0.88, 0.95, l));
    float people = u.flags.y > 0.5 ? 1.0 - smoothstep(0.03, 0.15, textureLod(t_aux3, v.uv, 0.0).r) : 1.0;
    return vec4(max(brights.rgb - around * 0.6, 0.0) * even * lamp * people, brights.a);
}
