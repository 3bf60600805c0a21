// Light reaching each pixel from the sun at u.p0.xy: 96 steps toward it through the openness
// (t_src), steps beyond the frame open; with a depth plane (t_aux1, u.flags.z) only what lies
// nearer than the pixel occludes. u.p0.z is the penetration.
vec4 fs_main(VsOut v) {
    vec2 a = u.size.xy / max(u.size.x, u.size.y);
    vec2 sun = u.p0.xy;
    float len = length((sun - v.uv) * a);
    bool has_depth = u.flags.z > 0.5;
    float dp = has_depth ? textureLod(t_aux1, v.uv, 0.0).r + 0.05 : 1.0;
    float od = 0.0;
    for (int i = 0; i < 96; ++i) {
        float t = (float(i) + 0.5) / 96.0;
        vec2 p = mix(v.uv, sun, t);
        vec2 q = clamp(p, vec2(0.0), vec2(1.0));
        float outside = smoothstep(0.0, 0.08, length(p - q));
        float w = has_depth ? 1.0 - min(1.0, (1.0 - t) * (textureLod(t_aux1, q, 0.0).r + 0.05) / dp) : 1.0;
        od += (1.0 - mix(textureLod(t_src, q, 0.0).r, 1.0, outside)) * w * len / 96.0;
    }
    return vec4(exp(-od * mix(45.0, 6.0, u.p0.z)));
}
