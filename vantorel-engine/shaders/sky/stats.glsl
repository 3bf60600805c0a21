// The sky tool's statistics, one texel a column of a 4 x 1 target: the old sky (t_src within the
// plane t_aux1), the sky picture (t_aux2, encoded Rec.709) after warmth and brightness, their
// ratio, the haze colour, the horizon row and the water line (t_aux3, u.flags.w).
vec4 fs_main(VsOut v) {
    int col = int(v.position.x);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    vec3 top = vec3(0.0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            vec2 p = vec2((float(x) + 0.5) / 64.0, (float(y) + 0.5) / 48.0);
            vec3 c = min(max(textureLod(t_src, p, 0.0).rgb, vec3(0.0)), vec3(2.0));
            float m = smoothstep(0.6, 0.95, textureLod(t_aux1, p, 0.0).r);
            sum += c * m;
            weight += m;
            if (y < 14) top += c;
        }
    vec3 old = weight > 4.0 ? sum / max(weight, 1e-4) : top / 896.0;
    old = max(old, vec3(0.02));

    vec3 raw = vec3(0.0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            raw += TO2020 * dec3(textureLod(t_aux2, vec2((float(x) + 0.5) / 32.0, (float(y) + 0.5) / 32.0), 0.0).rgb);
    raw = raw / 1024.0;
    float k = WARMTH;
    vec3 mean = max(raw, vec3(0.01)) * vec3(1.0 + 0.28 * k, 1.0, 1.0 - 0.42 * k);
    mean = mean * luma(raw) / max(luma(mean), 1e-3) * exp2(1.3 * BRIGHTNESS);
    float lum = max(luma(mean), 1e-4);
    float lo = max(luma(old), 1e-4);

    if (col == 0) return vec4(old, edge_row(t_aux1, 0.995, 1.0));
    if (col == 1) return vec4(mean, u.flags.w > 0.5 ? edge_row(t_aux3, 0.01, 0.0) : 1.0);
    if (col == 2) return vec4(clamp((mean / lum) / (old / lo), 0.55, 1.7) * clamp(sqrt(lum / lo), 0.4, 1.3), 1.0);
    return vec4((mean * 0.6 + vec3(lum * 0.4)) * 1.2 + 0.02, 1.0);
}
