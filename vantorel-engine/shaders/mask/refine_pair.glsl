// Guided refinement, first pass: the guide's encoded luma I (t_src) and the plane p (red of
// t_aux1) as (I, p, I * I, I * p).
vec4 fs_main(VsOut v) {
    float i = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
    float p = texture(t_aux1, v.uv).r;
    return vec4(i, p, i * i, i * p);
}
