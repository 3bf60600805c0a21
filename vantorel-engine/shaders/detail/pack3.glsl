// Three grey bases in one target, in red, green and blue: the blurred guided coefficients t_aux1,
// t_aux2 and t_aux3 (sampled at the output's uv times p1.xy, p2.xy and p3.xy plus their zw)
// applied to the source's encoded luma, as `guided_base` applies one.
vec4 fs_main(VsOut v) {
    float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
    return vec4(guided_at(t_aux1, v.uv, u.p1, l), guided_at(t_aux2, v.uv, u.p2, l), guided_at(t_aux3, v.uv, u.p3, l), 1.0);
}
