// Dark-channel haze removal (AMOUNT > 0) or added haze (AMOUNT < 0); t_aux1 the refined dark
// channel, t_aux2 the airlight. Open sky, skin hues and the Rec.709 gamut are protected.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 a = texture(t_aux2, vec2(0.5)).rgb;
    float dark = texture(t_aux1, v.uv).r;
    float amt = AMOUNT;
    vec3 k;
    if (amt > 0.0) {
        float t = clamp(1.0 - 0.95 * amt * dark, 0.15, 1.0);
        // Bright places close to the haze colour are not haze to remove.
        float near = length(enc3(max(s.rgb, vec3(0.0))) - enc3(a));
        t = min(1.0, t * max(0.16 / max(near, 1e-3), 1.0));
        // Skin hues around 0.8 rad.
        vec3 s0 = to_lab(max(s.rgb, vec3(0.0)));
        float hq = (atan(s0.z, s0.y) - 0.8) / 0.55;
        t = mix(t, 1.0, 0.85 * exp(-hq * hq) * smoothstep(0.02, 0.045, length(s0.yz)));
        k = max((s.rgb - a) / t + a, vec3(0.0));
        k = mix(s.rgb, k, 0.9);
        vec3 lab = to_lab(k);
        k = from_lab(vec3(lab.x, lab.yz * (1.0 + 0.35 * amt * (1.0 - t)))) * exp2(-0.1 * amt);
        // Blue sky reads as haze, so lightness may drop only a little.
        vec3 p = to_lab(max(k, vec3(0.0)));
        if (p.x < s0.x - 0.05 * amt) {
            p.x = s0.x - 0.05 * amt;
            k = from_lab(p);
        }
        k = max(k, vec3(0.0));
        vec3 q = TO709 * k;
        float mn = min(q.r, min(q.g, q.b));
        float y = luma(k);
        if (mn < -0.04) k = mix(k, vec3(y), clamp((mn + 0.04) / (mn - y), 0.0, 1.0));
    } else {
        k = mix(s.rgb, 0.9 * a, -0.6 * amt * smoothstep(0.0, 0.7, dark + 0.25));
    }
    return vec4(max(k, vec3(0.0)), s.a);
}
