// Texture, structure and clarity: the differences between the input's encoded luma and the fine,
// middle and coarse bases (the fine and middle coefficients t_aux1 rg and ba at the input's size,
// or with FOLDED_MAPS defined in front the two maps kept folded and stacked in it at FOLD; the
// coarse map t_aux2 read at COARSE_MAP), soft-limited, held near the range of a ring of
// neighbours and eased in deep shadows, highlights and, with PROTECTED defined in front, on people
// (t_aux3).
float ring_luma(vec2 uv) { return enc1(luma(max(textureLod(t_src, uv, 0.0).rgb, vec3(0.0)))); }

// Negative settings act at 80 %.
float soft(float x) { return x >= 0.0 ? x : 0.8 * x; }

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float l0 = enc1(luma(max(s.rgb, vec3(0.0))));
#ifdef FOLDED_MAPS
    ivec2 p = ivec2(v.position.xy);
    vec4 ab = vec4(folded_ab(t_aux1, p, FOLD, 0), folded_ab(t_aux1, p, FOLD, 1));
#else
    vec4 ab = texture(t_aux1, v.uv);
#endif
    vec3 b = vec3(max(ab.x * l0 + ab.y, 0.0), max(ab.z * l0 + ab.w, 0.0), guided_at(t_aux2, v.uv, COARSE_MAP, l0));
    float dt = soft(TEXTURE) * 1.6 * 0.08 * tanh((l0 - b.r) / 0.08);
    float ds = soft(AMOUNT) * 3.2 * 0.07 * tanh((b.r - b.g) / 0.07);
    float dc = soft(CLARITY) * 1.5 * 0.1 * tanh((b.g - b.b) / 0.1);
    float d = 0.25 * tanh((dt + ds + dc) / 0.25);

    float lo = l0;
    float hi = l0;
    for (int k = 0; k < 8; ++k) {
        float a = float(k) * (PI / 4.0);
        float e = ring_luma(v.uv + vec2(cos(a), sin(a)) * RING * u.size.zw);
        lo = min(lo, e);
        hi = max(hi, e);
    }
    float mg = 0.02 + 0.25 * max(0.0, 1.0 - (hi - lo) / 0.12) * abs(d);
    d = clamp(l0 + d, lo - mg, hi + mg) - l0;
    d *= smoothstep(0.0, 0.08, l0) * (1.0 - 0.7 * smoothstep(0.85, 1.0, l0));
#ifdef PROTECTED
    d *= 1.0 - 0.75 * sat(texture(t_aux3, v.uv).r);
#endif
    return vec4(scale_luma(s.rgb, dec1(max(l0 + d, 0.0))), s.a);
}
