// Unsharp mask on the encoded luma against t_aux1, soft-limited, kept off flat areas by the edge
// mask of the lightly smoothed t_aux2 and clamped to the range of a ring of neighbours.
float el(vec3 c) { return enc1(luma(max(c, vec3(0.0)))); }

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float l0 = el(s.rgb);
    float d = l0 - el(texture(t_aux1, v.uv).rgb);
    float lim = mix(0.04, 0.3, DETAIL);
    d = lim * tanh(d / lim);
    d *= smoothstep(0.0, 0.006, abs(d));

    vec2 px = 1.5 * u.size.zw;
    float gx = el(texture(t_aux2, v.uv + vec2(px.x, 0.0)).rgb) - el(texture(t_aux2, v.uv - vec2(px.x, 0.0)).rgb);
    float gy = el(texture(t_aux2, v.uv + vec2(0.0, px.y)).rgb) - el(texture(t_aux2, v.uv - vec2(0.0, px.y)).rgb);
    float mask = mix(1.0, smoothstep(0.01, 0.08, length(vec2(gx, gy) / 3.0)), MASKING);
    float n = l0 + AMOUNT * 2.0 * d * mask;

    float lo = l0;
    float hi = l0;
    float r = max(1.0, 1.5 * RADIUS);
    for (int k = 0; k < 8; ++k) {
        float a = float(k) * (PI / 4.0);
        float e = el(textureLod(t_src, v.uv + vec2(cos(a), sin(a)) * r * u.size.zw, 0.0).rgb);
        lo = min(lo, e);
        hi = max(hi, e);
    }
    float m = 0.008 + 0.02 * DETAIL;
    n = clamp(n, lo - m, hi + m);
    return vec4(scale_luma(s.rgb, dec1(n)), s.a);
}
