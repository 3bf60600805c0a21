// The old sky's colour (t_aux2) unmixed from edge pixels by the sky share (t_aux1.r), toward the
// foreground colour (t_aux3); both estimates encoded.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float a = texture(t_aux1, v.uv).r;
    if (a <= 0.003) return s;
    vec3 k2 = texture(t_aux2, v.uv).rgb;
    vec3 k3 = texture(t_aux3, v.uv).rgb;
    vec3 e = enc3(max(s.rgb, vec3(0.0)));
    vec3 own = clamp((e - a * k2) / max(1.0 - a, 0.12), vec3(0.0), max(k3 * 1.35 + 0.05, vec3(0.0)));
    own = mix(own, k3, smoothstep(0.35, 0.85, a));
    return vec4(mix(s.rgb, dec3(own), smoothstep(0.003, 0.06, a)), s.a);
}
