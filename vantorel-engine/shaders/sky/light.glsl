// The foreground (t_src) relit toward the new sky's cast, more with distance, hazed far off, and
// water tinted by the mirrored sky (t_aux3, u.flags.y) shifted by the ripple. t_aux1 is the matte
// (share, ripple, water, depth).
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec4 m = texture(t_aux1, v.uv);
    float a = m.r;
    float d = u.flags.z > 0.5 ? m.a : 0.5;
    vec3 haze = st(3).rgb;
    vec3 col = s.rgb * mix(vec3(1.0), st(2).rgb, RELIGHT * (0.45 + 0.55 * d));
    float far = smoothstep(0.6, 1.0, d) * (1.0 - a) * (u.flags.w > 0.5 ? 1.0 - smoothstep(0.1, 0.5, m.b) : 1.0);
    col = mix(col, haze, RELIGHT * HAZE * 0.4 * far);
    col = mix(col, haze * luma(max(col, vec3(0.0))) / max(luma(haze), 1e-3), RELIGHT * 0.45 * far);
    float w = smoothstep(0.12, 0.55, m.b) * (1.0 - a);
    if (u.flags.y > 0.5 && w > 0.0) {
        float line = st(1).a;
        vec3 nw = st(1).rgb;
        vec3 r = texture(t_aux3, v.uv + vec2(0.15 * u.size.y / u.size.x, 1.0) * m.g * 0.12).rgb;
        float fres = mix(0.85, 0.4, sat((v.uv.y - line) / max(1.0 - line, 0.05)));
        vec3 k = nw / max(st(0).rgb, vec3(0.02)) * pow(max(r, vec3(1e-3)) / max(nw, vec3(0.02)), vec3(0.35));
        float kl = max(luma(k), 1e-3);
        vec3 k2 = clamp(k / kl, 0.55, 1.8) * clamp(sqrt(kl), 0.8, 1.2);
        col = mix(col, col * k2, w * REFLECTION * fres);
    }
    return vec4(col, s.a);
}
