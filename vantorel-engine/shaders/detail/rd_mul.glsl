// The estimate times the blurred ratio (t_aux1).
vec4 fs_main(VsOut v) {
    return vec4(vec3(texture(t_src, v.uv).r * texture(t_aux1, v.uv).r), 1.0);
}
