// The people mask: the person plane or four times the blurred skin plane (t_aux1), the larger.
vec4 fs_main(VsOut v) {
    float m = max(textureLod(t_src, v.uv, 0.0).r, 4.0 * textureLod(t_aux1, v.uv, 0.0).r);
    return vec4(vec3(m), 1.0);
}
