// 32 taps turned about p0.xy over a sweep of 0.5 p0.z p1.x radians, none inside half the focus
// p0.w of the long side, reaching full sweep 0.4 further out.
vec4 fs_main(VsOut v) {
    vec2 d = (v.uv - u.p0.xy) * u.size.xy;
    float lo = u.p0.w * 0.5;
    float a0 = 0.5 * u.p0.z * smoothstep(lo, lo + 0.4, length(d) / max(u.size.x, u.size.y)) * u.p1.x;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 32; ++i) {
        float phi = a0 * (float(i) / 31.0 - 0.5);
        float c = cos(phi);
        float sn = sin(phi);
        vec2 r = vec2(d.x * c - d.y * sn, d.x * sn + d.y * c);
        sum += textureLod(t_src, clamp(u.p0.xy + r * u.size.zw, 0.0, 1.0), 0.0).rgb;
    }
    return vec4(sum / 32.0, textureLod(t_src, v.uv, 0.0).a);
}
