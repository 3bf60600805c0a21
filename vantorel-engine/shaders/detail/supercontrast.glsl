// Contrast and balance per tone zone: fine detail over the fine base (its coefficients t_aux1, kept
// folded at FINE_FOLD with FOLDED_MAPS defined in front), local contrast between the two bases and a soft curve about the
// zone's pivot, zones taken from the coarse base (t_aux2), then held near the range of a ring of
// neighbours so edges get no halo.
float lim(float d, float k) { return d / (1.0 + abs(d) * k); }

float ring_luma(vec2 uv) { return enc1(luma(max(textureLod(t_src, uv, 0.0).rgb, vec3(0.0)))); }

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float l = enc1(luma(max(s.rgb, vec3(0.0))));
#ifdef FOLDED_MAPS
    vec2 ab = folded_ab(t_aux1, ivec2(v.position.xy), FINE_FOLD, 0);
    float b1 = max(ab.x * l + ab.y, 0.0);
#else
    float b1 = guided_at(t_aux1, v.uv, FINE_MAP, l);
#endif
    float b2 = guided_at(t_aux2, v.uv, COARSE_MAP, l);

    float hi = smoothstep(0.5, 0.82, b2);
    float lo = 1.0 - smoothstep(0.14, 0.42, b2);
    float md = max(0.0, 1.0 - hi - lo);
    float c = hi * HIGH_CONTRAST + md * MID_CONTRAST + lo * SHADOW_CONTRAST;
    c = sign(c) * pow(abs(c), 0.6);

    float df = l - b1;
    float fine = lim(df, 10.0) * 1.6 * smoothstep(0.004, 0.02, abs(df)) / (1.0 + 0.9 * abs(c));
    float detail = fine + 2.0 * lim(b1 - b2, 3.0);
    float pz = 0.74 * hi + 0.46 * md + 0.18 * lo;
    float t = (b1 - pz) / 0.2;
    float curve = c * 0.45 * (b1 - pz) * exp(-t * t / 2.0);
    float bal = (hi * HIGH_BALANCE + md * MID_BALANCE + lo * SHADOW_BALANCE) * 0.07 * smoothstep(0.0, 0.08, b1);

    float sum = 0.22 * tanh((c * detail + curve + bal) / 0.22);
    sum *= smoothstep(0.0, 0.05, l);
    if (sum > 0.0) sum *= sat((max(b1, 1.0) - b1) / 0.15 + 0.15);

    float nlo = l;
    float nhi = l;
    for (int k = 0; k < 12; ++k) {
        float a = float(k) * (PI / 6.0);
        float r = (k % 2 == 0) ? RING : 2.0 * RING;
        float e = ring_luma(v.uv + vec2(cos(a), sin(a)) * r * u.size.zw);
        nlo = min(nlo, e);
        nhi = max(nhi, e);
    }
    float m = 0.025 + 0.5 * max(0.0, 0.1 - (nhi - nlo));
    return vec4(scale_luma(s.rgb, dec1(max(0.0, clamp(l + sum, nlo - m, nhi + m)))), s.a);
}
