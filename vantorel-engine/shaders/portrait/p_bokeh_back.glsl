// The blurred plate (t_aux1, coc in alpha) over the photo by blur radius (p0.x = R) against the
// reduction p0.y, and the soft subject (t_aux3, flags.z) composited back with the background's
// share taken out of its edge; the filled plate (t_aux2) stands in under it.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec4 b4 = textureLod(t_aux1, v.uv, 0.0);
    vec3 sharp = textureLod(t_aux2, v.uv, 0.0).rgb;
    float a = u.flags.z > 0.5 ? sat(textureLod(t_aux3, v.uv, 0.0).r) : 0.0;
    float t = smoothstep(0.25 * u.p0.y, 1.3 * u.p0.y, b4.a * u.p0.x);
    vec3 bg = mix(a > 0.02 ? sharp : s.rgb, b4.rgb, t);
    if (a <= 0.0) return vec4(bg, s.a);
    vec3 own = clamp((s.rgb - (1.0 - a) * sharp) / max(a, 0.15), min(s.rgb, vec3(0.0)), max(1.6 * s.rgb, sharp));
    own = mix(s.rgb, own, (1.0 - a) * smoothstep(0.0, 0.2, a));
    return vec4(mix(bg, own, a), s.a);
}
