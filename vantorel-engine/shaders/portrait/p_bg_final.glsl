// The cut-out (t_src) over nothing (p0.x 0), the fill colour p1.rgb (1) or the placed picture
// (t_aux1, 2) brought toward the old background's light (t_aux3 against the picture's t_aux2) by
// p0.y within 0.4 to 2.5.
vec4 fs_main(VsOut v) {
    vec4 m = textureLod(t_src, v.uv, 0.0);
    if (u.p0.x < 0.5) return m;
    vec3 bg = u.p1.rgb;
    if (u.p0.x > 1.5) {
        bg = textureLod(t_aux1, v.uv, 0.0).rgb;
        vec3 fw = textureLod(t_aux2, v.uv, 0.0).rgb;
        vec4 b8 = textureLod(t_aux3, v.uv, 0.0);
        vec3 bw = b8.rgb / max(b8.a, 0.001);
        bg *= mix(vec3(1.0), clamp((bw + 0.01) / (fw + 0.01), vec3(0.4), vec3(2.5)), 0.85 * u.p0.y);
    }
    return vec4(mix(bg, m.rgb, m.a), 1.0);
}
