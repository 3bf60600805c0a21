// Exposure and warmth set apart for near and far (t_aux1 the refined depth plane when
// u.flags.z, else the height in the frame); lifts roll off below white.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 c = s.rgb;
    float depth = u.flags.z > 0.5 ? texture(t_aux1, v.uv).r : 1.0 - v.uv.y;
    float w = mix(0.05, 0.6, SMOOTH);
    float far_w = smoothstep(SPLIT - w / 2.0, SPLIT + w / 2.0, depth);
    float near_w = 1.0 - far_w;
    float ev = 2.0 * (NEAR * near_w + FAR * far_w);
    if (ev > 0.0) ev = ev * mix(1.0, 0.75, smoothstep(0.6, 1.0, enc1(luma(max(c, vec3(0.0))))));
    c = c * exp2(ev);
    if (ev > 0.0) {
        float e = enc1(luma(max(c, vec3(0.0))));
        if (e > 0.8) c = scale_luma(c, dec1(0.8 + 0.2 * (1.0 - exp(-(e - 0.8) / 0.2))));
    }
    return vec4(warm(c, 0.6 * (NEAR_WARMTH * near_w + FAR_WARMTH * far_w)), s.a);
}
