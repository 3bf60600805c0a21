// The background premultiplied by its coverage, 1 less the subject (t_aux1).
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    float alpha = 1.0 - smoothstep(0.2, 0.6, textureLod(t_aux1, v.uv, 0.0).r);
    return vec4(s.rgb * alpha, alpha);
}
