// Matte: lifted blacks and lowered whites on encoded luma, 12 % less chroma, the tone mostly in
// the shadows.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    // Amount 0 changes nothing, light above white included.
    if (AMOUNT == 0.0) return s;
    float fade = FADE;
    float l = enc1(luma(s.rgb));
    float n = l * (1.0 - 0.22 * fade) + 0.22 * fade;
    n = n - 0.10 * fade * smoothstep(0.6, 1.0, l);
    n = 0.5 + (n - 0.5) * (1.0 + 0.5 * CONTRAST);
    vec3 lab = to_lab(scale_luma(s.rgb, dec1(max(n, 0.0))));
    lab.yz = 0.88 * lab.yz + 0.05 * TONE_AMOUNT * wheel_dir(TONE_HUE) * (1.0 - smoothstep(0.1, 0.8, n));
    return vec4(mix(s.rgb, from_lab(lab), AMOUNT), s.a);
}
