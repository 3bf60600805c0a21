// One-slider improvement: exposure toward a median of 0.17 from the statistics (t_aux3), shadow
// lift and highlight hold on the base (its coefficients t_aux2), local contrast, an S-curve for a narrow range and
// vibrance sparing skin; then the sky (t_aux1, or a colour-and-position guess) deepened.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    if (!HAS_AUX2 || !HAS_AUX3) return s;
    float amt = AMOUNT;
    float sky = SKY;
    vec4 st = textureLod(t_aux3, vec2(0.5), 0.0);
    vec3 c = s.rgb;
    float l = enc1(luma(max(c, vec3(0.0))));
    float b = guided_at(t_aux2, v.uv, BASE_MAP, l);

    float ev0 = clamp(0.45 * log2(0.17 / max(st.g, 0.002)), -0.8, 1.2);
    float kk = clamp(1.2 * (0.75 - (enc1(st.b) - enc1(st.r))), 0.0, 0.5);
    float ev = ev0;
    if (ev0 > 0.0) ev *= 1.0 - 0.8 * smoothstep(0.55, 1.0, b);
    ev += 0.7 * (1.0 - smoothstep(0.08, 0.5, b)) * smoothstep(-0.02, 0.1, b + 0.02);
    ev -= 0.22 * smoothstep(0.8, 1.05, b);
    c *= exp2(amt * ev);

    float n = enc1(luma(max(c, vec3(0.0)))) + 0.35 * amt * (l - b);
    float kx = 1.0 + 0.9 * kk * amt;
    if (n > 0.0 && n < 1.0 && kk * amt != 0.0)
        n = n < 0.46 ? 0.46 * pow(n / 0.46, kx) : 1.0 - 0.54 * pow((1.0 - n) / 0.54, kx);
    c = scale_luma(c, dec1(n));

    vec3 lab = to_lab(c);
    float cr = length(lab.yz);
    float hue = cr > 1e-6 ? atan(lab.z, lab.y) : 0.0;
    float skin = exp(-pow((hue - 0.95) / 0.38, 2.0));
    lab.yz *= 1.0 + 0.35 * amt * (1.0 - smoothstep(0.02, 0.24, cr)) * (1.0 - 0.6 * skin);

    float mask = smoothstep(0.0, 0.12, c.b - c.r) * (1.0 - smoothstep(0.3, 0.75, v.uv.y));
    if (HAS_AUX1) mask = texture(t_aux1, v.uv).r;
    float blue = smoothstep(0.015, 0.085, -lab.z) * (1.0 - smoothstep(0.04, 0.12, lab.y));
    float y = lab.x * (1.0 - 0.13 * sky * mask * blue) + sky * mask * (l - b) * mix(0.9, 0.35, blue);
    vec2 ab = lab.yz * (1.0 + 0.4 * sky * mask * blue * (1.0 - smoothstep(0.1, 0.24, length(lab.yz))));
    return vec4(from_lab(vec3(max(y, 0.0), ab)), s.a);
}
