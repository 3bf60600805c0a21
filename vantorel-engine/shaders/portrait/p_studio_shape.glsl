// Surface normals from the relief (t_src) with a soft slope limit, bent at the subject's outline
// by its sharp (t_aux1) and broad (t_aux2) blurs when p0.w is set; the sharp blur in alpha.
vec2 grad(sampler2D t, vec2 uv, vec2 x, vec2 y) {
    return vec2(textureLod(t, uv + x, 0.0).r - textureLod(t, uv - x, 0.0).r,
                textureLod(t, uv + y, 0.0).r - textureLod(t, uv - y, 0.0).r);
}
vec4 fs_main(VsOut v) {
    vec2 x = vec2(u.p0.z / u.size.x, 0.0);
    vec2 y = vec2(0.0, u.p0.z / u.size.y);
    float e = 2.0 * u.p0.z;
    vec2 g = -grad(t_src, v.uv, x, y) / e * u.p0.x;
    g = g / (1.0 + 0.45 * length(g));
    bool has = u.p0.w > 0.5;
    if (has) g += grad(t_aux1, v.uv, x, y) / e * u.p0.y * 1.5 + grad(t_aux2, v.uv, x, y) / e * u.p0.y * 0.7;
    return vec4(normalize(vec3(-g.x, -g.y, 1.0)), has ? textureLod(t_aux1, v.uv, 0.0).r : 0.5);
}
