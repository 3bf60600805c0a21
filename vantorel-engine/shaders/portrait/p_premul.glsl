// The picture premultiplied by a weight from the mask (t_aux1) by mode p0.x: 0 the subject,
// 1 the surroundings, 2 the surroundings with a margin from the wider mask (t_aux2). The weight
// in alpha; 1 unless flags.z is set.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    float w = 1.0;
    if (u.flags.z > 0.5) {
        float m = textureLod(t_aux1, v.uv, 0.0).r;
        if (u.p0.x < 0.5) w = m;
        else if (u.p0.x < 1.5) w = 1.0 - m;
        else w = 1.0 - smoothstep(0.0, 0.6, max(m, smoothstep(0.02, 0.3, textureLod(t_aux2, v.uv, 0.0).r)));
    }
    return vec4(s.rgb * w, w);
}
