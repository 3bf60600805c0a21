// A sharp band through p0.xy along the normal p0.zw of half-width p1.x of the long side, ramping
// into the light blur (t_aux1) and then the strong one (t_aux2) over a further 0.22.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec3 c1 = textureLod(t_aux1, v.uv, 0.0).rgb;
    vec3 c2 = textureLod(t_aux2, v.uv, 0.0).rgb;
    float d = abs(dot((v.uv - u.p0.xy) * u.size.xy, u.p0.zw)) / max(u.size.x, u.size.y);
    float k = smoothstep(u.p1.x, u.p1.x + 0.22, d);
    vec3 c = k < 0.5 ? mix(s.rgb, c1, 2.0 * k) : mix(c1, c2, 2.0 * k - 1.0);
    return vec4(c, s.a);
}
