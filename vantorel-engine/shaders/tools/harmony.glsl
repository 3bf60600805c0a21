// Colour harmony: brilliance, warmth, colour contrast about a hue, warm and cool splits, and red,
// green and blue offsets of shadows, midtones and highlights.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 c = warm(s.rgb, 0.35 * WARMTH);
    vec3 lab = to_lab(c);
    float L = lab.x;
    vec2 ab = lab.yz;
    float C = length(ab);
    // Skin hues lie near 0.85 rad.
    float hq = C > 1e-9 ? (atan(ab.y, ab.x) - 0.85) / 0.5 : 0.0;
    float skin = C > 1e-9 ? exp(-hq * hq) * smoothstep(0.015, 0.04, C) : 0.0;
    float cf = 1.0 + 0.6 * BRILLIANCE * (1.0 - smoothstep(0.05, 0.28, C)) * (1.0 - 0.75 * skin);

    float wm = smoothstep(-0.02, 0.06, ab.y + 0.5 * ab.x);
    float ss = smoothstep(0.02, 0.08, C);
    ab.y += (0.05 * SPLIT_WARM * wm - 0.05 * SPLIT_COOL * (1.0 - wm)) * ss;
    ab.x += 0.02 * SPLIT_WARM * wm * ss;

    vec2 q = ab + vec2(1e-6);
    float n = length(q);
    float d = n > 1e-9 ? dot(q / max(n, 1e-9), wheel_dir(CONTRAST_HUE)) : 0.0;
    L = L * (1.0 + 0.22 * COLOR_CONTRAST * d * smoothstep(0.02, 0.15, C));
    cf = cf * (1.0 + 0.3 * COLOR_CONTRAST * abs(d) * (1.0 - 0.6 * skin));

    // Soft ceiling: raised chroma tends towards 0.30.
    float t = C * cf;
    if (t > 0.17 && t > C) t = max(C, 0.17 + 0.13 * (1.0 - exp(-(t - 0.17) / 0.13)));
    if (C > 1e-6) ab = ab * (t / C);
    c = from_lab(vec3(L, ab));

    float y = luma(c);
    float e = enc1(max(y, 0.0));
    float zq = (e - 0.5) / 0.24;
    vec3 off = (1.0 - smoothstep(0.04, 0.5, e)) * SHADOW_OFFSET + exp(-zq * zq) * MID_OFFSET + smoothstep(0.5, 0.96, e) * HIGH_OFFSET;
    off = off - vec3((off.r + off.g + off.b) / 3.0);
    // The threshold only absorbs the rounding of the mean: equal offsets change nothing.
    if (dot(off, off) > 1e-12 && y > 1e-5) c = scale_luma(max(dec3(enc3(max(c, vec3(0.0))) + 0.13 * off), vec3(0.0)), y);
    return vec4(c, s.a);
}
