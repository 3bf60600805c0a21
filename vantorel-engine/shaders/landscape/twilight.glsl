// Dusk: the sky (t_aux1 or the upper frame) becomes a glow-rose-blue gradient above the horizon
// (alpha of t_aux2), darker the lower the sun; the land darkens and cools; lights glow (t_aux2).
// t_aux3 is the picture blurred, so clouds keep their modelling.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 q = max(s.rgb, vec3(0.0));
    vec4 glow = texture(t_aux2, v.uv);
    float fy = v.uv.y;
    float amt = AMOUNT;
    float sky = (u.flags.z > 0.5 ? texture(t_aux1, v.uv).r : 1.0 - smoothstep(0.1, 0.75, v.uv.y));
    float line = clamp(glow.a + HORIZON, 0.05, 0.95);
    float t = sat((line - fy) / max(line, 0.05));
    float dk = clamp(-DAWN, 0.0, 18.0) / 6.0;
    float hv = 0.5 * HUE + 0.5;
    vec3 glowc = warm(vec3(1.0, 0.55, 0.28), 0.2);
    vec3 rose = mix(vec3(0.85, 0.45, 0.6), vec3(0.75, 0.38, 0.75), hv);
    vec3 deep = mix(vec3(0.16, 0.24, 0.62), vec3(0.24, 0.18, 0.6), hv);
    vec3 dusk = mix(mix(glowc, rose, smoothstep(0.0, 0.35, t)), deep, smoothstep(0.25, 0.85, t));
    float level = mix(0.55, 0.12, clamp(pow(max(t, 1e-5), 0.7) * dk, 0.0, 1.0));
    float own = luma(q) / max(luma(max(texture(t_aux3, v.uv).rgb, vec3(0.0))), 1e-3);
    vec3 sk = dusk * level * clamp(own, 0.4, 2.0) * mix(1.0, 0.6, 0.3 * amt);
    vec3 la = to_lab(q * exp2(-2.0 * amt));
    vec3 land = from_lab(vec3(la.x, la.yz * (1.0 - 0.4 * amt) +
                                        0.03 * amt * wheel_dir(mix(230.0, 270.0, hv)) * smoothstep(0.02, 0.3, la.x)));
    // The low warm sky still lights what stands at the horizon.
    land = land + q * glowc * 0.25 * amt * (1.0 - smoothstep(0.0, 0.25, fy - line)) * smoothstep(-0.02, 0.0, fy - line);
    vec3 o = mix(land, mix(q, sk, amt), sky) + glow.rgb * GLOW * amt * 0.9 / (1.0 + 0.8 * luma(glow.rgb));
    return vec4(o, s.a);
}
