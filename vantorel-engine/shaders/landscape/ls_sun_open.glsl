// Openness toward the light on the reduced copy: bright encoded luma between u.p0.x and u.p0.y,
// within the sky plane (t_aux1, u.flags.z) and off the subject (t_aux2, u.flags.w).
vec4 fs_main(VsOut v) {
    float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
    float b = smoothstep(u.p0.x, u.p0.y, l);
    float k = u.flags.z > 0.5 ? smoothstep(0.25, 0.75, texture(t_aux1, v.uv).r) * mix(0.75, 1.0, b) : b;
    if (u.flags.w > 0.5) k = k * (1.0 - texture(t_aux2, v.uv).r);
    return vec4(k);
}
