// The guided filter's coefficients of two pairs of local means of l and l^2 (rg, ba of t_src):
// (a, b) of the first with eps p0.x in rg, of the second with eps p0.y in ba, as "sm_coef" gives them.
// With COEFFICIENTS defined in front, only `coef`, for "sm_stack".
vec2 coef(vec2 m, float eps) {
    float variance = max(m.y - m.x * m.x, 0.0);
    float a = variance / (variance + eps);
    return vec2(a, m.x - a * m.x);
}

#ifndef COEFFICIENTS
vec4 fs_main(VsOut v) {
    vec4 m = texelFetch(t_src, ivec2(v.position.xy), 0);
    return vec4(coef(m.rg, u.p0.x), coef(m.ba, u.p0.y));
}
#endif
