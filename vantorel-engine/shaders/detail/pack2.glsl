// The coefficients of two guided filters in one target of the output's size: t_aux1's (a, b),
// sampled at the output's uv times p1.xy plus p1.zw (with FOLDED_MAPS defined in front, a map
// kept folded read at p3), in rg and t_aux2's, at p2, in ba.
vec4 fs_main(VsOut v) {
#ifdef FOLDED_MAPS
    vec2 first = folded_ab(t_aux1, ivec2(v.position.xy), u.p3, 0);
#else
    vec2 first = texture(t_aux1, v.uv * u.p1.xy + u.p1.zw).rg;
#endif
    return vec4(first, texture(t_aux2, v.uv * u.p2.xy + u.p2.zw).rg);
}
