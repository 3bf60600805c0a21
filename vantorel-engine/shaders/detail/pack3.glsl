// Three grey bases in one target, in red, green and blue: the blurred guided coefficients t_aux1,
// t_aux2 and t_aux3 (sampled at the output's uv times p1.xy, p2.xy and p3.xy plus their zw)
// applied to the source's encoded luma, as `guided_base` applies one.
float base(vec2 ab, float l) { return max(ab.x * l + ab.y, 0.0); }

vec4 fs_main(VsOut v) {
    float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
    return vec4(base(texture(t_aux1, v.uv * u.p1.xy + u.p1.zw).rg, l), base(texture(t_aux2, v.uv * u.p2.xy + u.p2.zw).rg, l),
                base(texture(t_aux3, v.uv * u.p3.xy + u.p3.zw).rg, l), 1.0);
}
