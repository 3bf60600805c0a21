// Guided refinement, first pass: the guide's encoded luma I (t_src, of the output's size) and the
// plane p (red of t_aux1 at the pixel's place over u.size) as (I, p, I * I, I * p). Pixels are
// found by position, so the pass may be drawn over rectangles.
vec4 fs_main(VsOut v) {
    float i = enc1(luma(max(texelFetch(t_src, ivec2(v.position.xy), 0).rgb, vec3(0.0))));
    float p = texture(t_aux1, v.position.xy * u.size.zw).r;
    return vec4(i, p, i * i, i * p);
}
