// 32 taps along the direction p0.xy spread over p0.z pixels.
vec4 fs_main(VsOut v) {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 32; ++i) {
        vec2 q = v.uv + u.p0.xy * u.p0.z * (float(i) / 31.0 - 0.5) * u.size.zw;
        sum += textureLod(t_src, clamp(q, 0.0, 1.0), 0.0).rgb;
    }
    return vec4(sum / 32.0, textureLod(t_src, v.uv, 0.0).a);
}
