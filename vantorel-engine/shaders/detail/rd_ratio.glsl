// One Richardson-Lucy ratio: the observed luma over the blurred estimate (t_aux1), within 0.5 .. 2.
vec4 fs_main(VsOut v) {
    float r = clamp(texture(t_src, v.uv).r / max(texture(t_aux1, v.uv).r, 0.0001), 0.5, 2.0);
    return vec4(vec3(r), 1.0);
}
