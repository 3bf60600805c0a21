// Luminance grain: three octaves of value noise in cells that
// follow the render's long side, strongest in the midtones. A fixed function of the pixel
// position and the render size. The strength is chosen on the encoded luma clamped to [0, 1];
// what lies outside that range rides along, so light above white keeps its headroom.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    // Amount 0 changes nothing, light above white included.
    if (AMOUNT == 0.0) return s;
    float g = max(mix(1.0, 5.0, SIZE) * max(max(u.size.x, u.size.y) / 4000.0, 0.7), 0.001);
    vec2 p = v.uv * u.size.xy / g;
    float n = vt_noise2(p) + vt_noise2(1.7 * p + 37.0) + vt_noise2(2.9 * p + 91.0) - 1.5;
    n = mix(n, n + hash2(4.3 * p + 17.0) - 0.5, ROUGHNESS);
    float e = enc1(luma(s.rgb));
    float l = sat(e);
    float st = 0.16 * AMOUNT * (0.35 + 0.65 * 4.0 * l * (1.0 - l));
    return vec4(scale_luma(s.rgb, dec1(max(e + n * st, 0.0))), s.a);
}
