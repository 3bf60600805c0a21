// Beams (t_aux1) and halo (t_aux2, strength p0.y) added at strength p0.x.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec3 beams = textureLod(t_aux1, v.uv, 0.0).rgb;
    vec3 halo = textureLod(t_aux2, v.uv, 0.0).rgb;
    float a = u.p0.x;
    return vec4(s.rgb + beams * 2.8 * a + halo * 3.0 * u.p0.y * a, s.a);
}
