// Brightness masks of the encoded luma, by mode p0.x: 0 brights above a threshold (p0.y), 1 and
// 2 the upper tones and the highlights, 3 and any other a grey highlight mask.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    float l = enc1(max(luma(s.rgb), 0.0));
    int mode = int(floor(u.p0.x + 0.5));
    if (mode == 0) {
        float th = mix(0.6, 0.98, u.p0.y);
        return vec4(s.rgb * smoothstep(th, th + 0.08, l), s.a);
    }
    if (mode == 1) return vec4(s.rgb * smoothstep(0.45, 0.95, l), s.a);
    if (mode == 2) return vec4(s.rgb * smoothstep(0.8, 1.0, l), s.a);
    return vec4(vec3(smoothstep(0.75, 1.0, l)), 1.0);
}
