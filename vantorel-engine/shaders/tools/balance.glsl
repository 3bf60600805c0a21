// The white-balance matrix by rows; unclamped.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    return vec4(dot(ROW_R, s.rgb), dot(ROW_G, s.rgb), dot(ROW_B, s.rgb), s.a);
}
