// Dark channel against the airlight (t_aux1): the least of min(r, g, b) / A over 5 x 5 taps
// u.p0.x pixels apart.
vec4 fs_main(VsOut v) {
    vec3 a = max(texture(t_aux1, vec2(0.5)).rgb, vec3(0.05));
    vec2 step_uv = u.p0.x * u.size.zw;
    float d = 1e9;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            vec3 c = texture(t_src, v.uv + vec2(float(i), float(j)) * step_uv).rgb / a;
            d = min(d, min(c.r, min(c.g, c.b)));
        }
    return vec4(vec3(d), 1.0);
}
