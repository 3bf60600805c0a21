// Circle of confusion from the depth source (t_src, when p0.y) around the focus depth p0.x,
// offset from the subject's depth texel (t_aux1, when p0.z): sharp within 0.03, full at 0.53.
vec4 fs_main(VsOut v) {
    float mid = u.p0.z > 0.5 ? textureLod(t_aux1, vec2(0.5), 0.0).r + u.p0.x - 0.2 : u.p0.x;
    float dd = u.p0.y > 0.5 ? abs(textureLod(t_src, v.uv, 0.0).r - mid) : 1.0;
    float c = sat((dd - 0.03) / 0.5);
    return vec4(vec3(c * (2.0 - c) * 0.999 + 0.001), 1.0);
}
