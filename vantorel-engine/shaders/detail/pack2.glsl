// The coefficients of two guided filters in one target of the output's size: t_aux1's (a, b),
// sampled at the output's uv times p1.xy plus p1.zw, in rg and t_aux2's, at p2, in ba.
vec4 fs_main(VsOut v) {
    return vec4(texture(t_aux1, v.uv * u.p1.xy + u.p1.zw).rg, texture(t_aux2, v.uv * u.p2.xy + u.p2.zw).rg);
}
