// Guided refinement, last pass: the window means of a and b (t_aux1) applied to the guide's
// encoded luma (t_src), clamped to 0..1.
vec4 fs_main(VsOut v) {
    float i = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
    vec2 ab = texture(t_aux1, v.uv).rg;
    float q = sat(ab.x * i + ab.y);
    return vec4(q, q, q, 1.0);
}
