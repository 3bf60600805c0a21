// Lit windows and lamps: small bright spots well above their surroundings (t_aux2, blurred),
// outside the sky, as warm light.
vec4 fs_main(VsOut v) {
    vec3 q = max(texture(t_src, v.uv).rgb, vec3(0.0));
    float l = enc1(luma(q));
    float w = enc1(luma(max(texture(t_aux2, v.uv).rgb, vec3(0.0))));
    float b = smoothstep(0.68, 0.9, l) * smoothstep(0.1, 0.25, l - w) * (1.0 - (u.flags.z > 0.5 ? texture(t_aux1, v.uv).r : 1.0 - smoothstep(0.1, 0.75, v.uv.y)));
    return vec4(vec3(1.0, 0.72, 0.4) * (0.4 + luma(q)) * b, 1.0);
}
