// The white-balance matrix, rows p0.xyz, p1.xyz, p2.xyz; unclamped.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    return vec4(dot(u.p0.xyz, s.rgb), dot(u.p1.xyz, s.rgb), dot(u.p2.xyz, s.rgb), s.a);
}
