// The smoothed encoded luma: the blurred coefficients (t_aux1) applied to the source's luma.
vec4 fs_main(VsOut v) {
    vec2 ab = texture(t_aux1, v.uv).rg;
    float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
    float base = max(ab.x * l + ab.y, 0.0);
    return vec4(vec3(base), 1.0);
}
