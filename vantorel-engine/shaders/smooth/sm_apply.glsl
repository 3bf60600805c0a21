// The smoothed encoded luma: the blurred coefficients (t_aux1, sampled at the output's uv times
// p1.xy plus p1.zw) applied to the source's luma.
vec4 fs_main(VsOut v) {
    float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
    return vec4(vec3(guided_at(t_aux1, v.uv, u.p1, l)), 1.0);
}
