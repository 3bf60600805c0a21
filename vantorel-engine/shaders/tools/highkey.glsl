// A curve lifting everything toward white with a contrast bend, chroma following the lightness
// and the saturation setting, and a glow from the wide blur (t_aux1).
float highkey_tone(float l, float a, float k) {
    float n = l > 1.0 ? l : 1.0 - pow(1.0 - sat(l), 1.0 + 0.9 * a);
    return mix(n, n + 0.5 * k * (n - 0.6) * (1.0 - smoothstep(0.75, 1.0, n)), a);
}

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 g = texture(t_aux1, v.uv).rgb;
    float a = AMOUNT;
    float n = highkey_tone(enc1(luma(max(s.rgb, vec3(0.0)))), a, CONTRAST);
    float l0 = to_lab(max(s.rgb, vec3(0.0))).x;
    vec3 c = scale_luma(s.rgb, dec1(n));
    vec3 lab = to_lab(max(c, vec3(0.0)));
    lab.yz *= pow(lab.x / max(l0, 0.001), 0.8) * mix(1.0, mix(0.55, 1.15, SATURATION), a);
    c = max(from_lab(lab), vec3(0.0));
    c = mix(c, max(c, 1.3 * g), 0.5 * GLOW * a);
    return vec4(c, s.a);
}
