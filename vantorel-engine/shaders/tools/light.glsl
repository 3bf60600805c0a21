// Exposure in EV, contrast, highlights, shadows, whites and blacks. t_aux1: the guided filter's
// blurred coefficients of the encoded luma, sampled at uv * BASE_UV.xy + BASE_UV.zw; t_aux2: the
// blurred colours of the unclipped surroundings with their weight in alpha, at uv * WIDE_UV.xy +
// WIDE_UV.zw.
vec4 light_pixel(vec4 s, vec2 uv) {
    float gain = exp2(EXPOSURE);
    vec3 c = s.rgb * gain;

    // Highlights and shadows: exposure changes in EV where the base after exposure lies.
    float ev = 0.0;
    if (HAS_AUX1) {
        vec2 ab = texture(t_aux1, uv * BASE_UV.xy + BASE_UV.zw).rg;
        float base = max(ab.x * enc1(luma(max(s.rgb, vec3(0.0)))) + ab.y, 0.0);
        float b = enc1(max(dec1(base) * gain, 0.0));
        float hi = smoothstep(0.45, 1.0, b);
        float lo = 1.0 - smoothstep(0.05, 0.6, b);
        ev = HIGHLIGHTS * (HIGHLIGHTS < 0.0 ? 1.15 : 0.9) * hi
           + SHADOWS * (SHADOWS > 0.0 ? 1.9 : 1.3) * lo * smoothstep(-0.02, 0.12, b + 0.02);
        c = c * exp2(ev);
    }

    // Highlight colour recovery: chroma raised towards the surroundings' chroma per lightness.
    float mx = max(s.r, max(s.g, s.b));
    if (HIGHLIGHTS < 0.0 && HAS_AUX2 && mx > 0.6) {
        vec4 w4 = texture(t_aux2, uv * WIDE_UV.xy + WIDE_UV.zw);
        if (w4.a > 0.02) {
            vec3 A = to_lab(max(c, vec3(0.0)));
            vec3 W = to_lab(max(w4.rgb / w4.a, vec3(0.0)));
            float ca = length(A.yz);
            float cw = length(W.yz);
            float same = ca > 0.004 && cw > 0.02 ? smoothstep(0.6, 0.9, dot(A.yz / ca, W.yz / cw)) : 0.0;
            float want = cw / max(W.x, 0.05) * A.x;
            // Never negative, so a brightened pixel keeps its chroma; zero skips the grey pixels
            // whose chroma would be divided by.
            float k = clamp(same * smoothstep(0.6, 0.9, mx) * min(-ev * 1.5, 1.0), 0.0, 1.0);
            if (k > 0.0 && want > ca) {
                A.yz = A.yz * mix(1.0, want / ca, 0.8 * k);
                c = from_lab(A);
            }
        }
    }

    // Whites, blacks and contrast about 0.46 on encoded luma.
    float n = enc1(luma(max(c, vec3(0.0))));
    float a = n;
    n = n + WHITES * 0.22 * smoothstep(0.3, 1.0, n) * max(n, 0.0);
    n = n + BLACKS * 0.16 * (1.0 - smoothstep(0.0, 0.45, n));
    if (n > 0.0 && n < 1.0 && CONTRAST != 0.0) {
        const float m = 0.46;
        float kc = CONTRAST > 0.0 ? 1.0 + 0.9 * CONTRAST : 1.0 + 0.6 * CONTRAST;
        n = n < m ? m * pow(n / m, kc) : 1.0 - (1.0 - m) * pow((1.0 - n) / (1.0 - m), kc);
    }
    if (n == a) return vec4(c, s.a);
    return vec4(scale_luma(c, dec1(n)), s.a);
}
#ifndef FUSED
vec4 fs_main(VsOut v) { return light_pixel(texture(t_src, v.uv), v.uv); }
#endif
