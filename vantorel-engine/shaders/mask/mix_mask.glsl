// The edit's input (t_src, of the target's size) and result (t_aux1) mixed by the mask (red of
// t_aux2). A picture of the input's size is read texel by texel: uv is not exact for sides that are
// not powers of two, and the filter would mix in a trace of the neighbouring texel.
vec4 at_input_texel(sampler2D t, VsOut v) {
    if (all(equal(textureSize(t, 0), textureSize(t_src, 0)))) return texelFetch(t, ivec2(v.position.xy), 0);
    return texture(t, v.uv);
}

vec4 fs_main(VsOut v) {
    vec4 input_color = texelFetch(t_src, ivec2(v.position.xy), 0);
    vec4 result = at_input_texel(t_aux1, v);
    return mix(input_color, result, sat(at_input_texel(t_aux2, v).r));
}
