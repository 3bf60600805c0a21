// The low and mid bands rebuilt: the mid band (fine blur t_src less the local skin base t_aux1)
// damped by smoothing and spots (t_aux3.r), shine pulled down towards the wide skin base t_aux2,
// the tone evened towards it. p0 = (smooth, texture, shine, even); alpha: how much of the fine
// bands to keep.
// Read by pixel (p1.xy the target's texel in uv), so it may be drawn over rectangles.
vec4 fs_main(VsOut v) {
    vec2 uv = v.position.xy * u.p1.xy;
    float s = u.p0.x;
    float g = u.p0.z;
    float e = u.p0.w;
    vec3 pt = textureLod(t_src, uv, 0.0).rgb;
    vec4 c1 = textureLod(t_aux1, uv, 0.0);
    vec4 c2 = textureLod(t_aux2, uv, 0.0);
    float spot = textureLod(t_aux3, uv, 0.0).r;
    vec3 b0 = c1.rgb / max(c1.a, 1e-6);
    vec3 wd = c2.rgb / max(c2.a, 1e-6);

    vec3 mid = pt - b0;
    float strong = smoothstep(0.07, 0.17, abs(luma(mid)));
    mid *= 1.0 - max(s * 0.9 * (1.0 - 0.55 * strong), spot);
    vec3 r = b0 + mid;

    // Shine: lighter than the wide skin average and paler than it.
    float over = luma(r) - luma(wd);
    float pale = (r.r - r.b) / max(r.r, 0.05) - (wd.r - wd.b) / max(wd.r, 0.05);
    float t = g * (1.0 - smoothstep(-0.03, 0.03, pale));
    float q = max(over - 0.015, 0.0);
    float cut = q * q / (q + 0.02) * 0.9;
    float target = luma(r) - cut * t;
    vec3 scaled = r * target / max(luma(r), 1e-3);
    vec3 from_wide = wd * target / max(luma(wd), 1e-3);
    r = mix(scaled, from_wide, t * smoothstep(0.0, 0.06, q) * 0.9);
    float keep = 1.0 - 0.5 * t * smoothstep(0.02, 0.1, q);

    // Even tone: the wide average's colour, and half of the slow brightness patches.
    r = mix(r, wd * luma(r) / max(luma(wd), 1e-3), e * 0.55 * (1.0 - strong));
    r += vec3((luma(wd) - luma(b0)) * 0.3 * e * (1.0 - strong));
    return vec4(r, keep);
}
