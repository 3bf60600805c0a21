// A light 12-tap smoothing of the gather (t_src) within 0.1275 of its radius; the circle of
// confusion (t_aux1) in alpha.
vec4 fs_main(VsOut v) {
    float coc = textureLod(t_aux1, v.uv, 0.0).r;
    float r = coc * u.p0.x * 0.085;
    vec3 s = 1.5 * textureLod(t_src, v.uv, 0.0).rgb;
    float w = 1.5;
    for (int i = 0; i < 12; ++i) {
        float a = 2.39996323 * float(i);
        float q = sqrt((float(i) + 0.8) / 12.0) * 1.5 * r;
        s += textureLod(t_src, v.uv + vec2(cos(a), sin(a)) * q * u.size.zw, 0.0).rgb;
        w += 1.0;
    }
    return vec4(s / w, coc);
}
