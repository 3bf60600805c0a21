// The smoothed encoded luma: the blurred coefficients (t_aux1, sampled at the output's uv times
// p1.xy plus p1.zw) applied to the source's luma.
vec4 fs_main(VsOut v) {
    vec2 ab = texture(t_aux1, v.uv * u.p1.xy + u.p1.zw).rg;
    float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
    float base = max(ab.x * l + ab.y, 0.0);
    return vec4(vec3(base), 1.0);
}
