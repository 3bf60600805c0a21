// The white-balance matrix by rows; unclamped.
vec4 balance_pixel(vec4 s, vec2 uv) {
    return vec4(dot(ROW_R, s.rgb), dot(ROW_G, s.rgb), dot(ROW_B, s.rgb), s.a);
}
#ifndef FUSED
vec4 fs_main(VsOut v) { return balance_pixel(texture(t_src, v.uv), v.uv); }
#endif
