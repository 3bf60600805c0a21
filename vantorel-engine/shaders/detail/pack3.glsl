// Three grey bases in one target: t_src, t_aux1 and t_aux2 in red, green and blue.
vec4 fs_main(VsOut v) {
    return vec4(texture(t_src, v.uv).r, texture(t_aux1, v.uv).r, texture(t_aux2, v.uv).r, 1.0);
}
