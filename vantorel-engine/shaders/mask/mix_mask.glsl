// The edit's input (t_src) and result (t_aux1) mixed by the mask (red of t_aux2).
vec4 fs_main(VsOut v) {
    vec4 input_color = texture(t_src, v.uv);
    vec4 result = texture(t_aux1, v.uv);
    return mix(input_color, result, sat(texture(t_aux2, v.uv).r));
}
