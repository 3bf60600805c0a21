// The subject (t_aux1) painted out with the blurred premultiplied background (t_aux2).
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec4 f = textureLod(t_aux2, v.uv, 0.0);
    vec3 fill = f.a > 1e-3 ? f.rgb / max(f.a, 1e-4) : s.rgb;
    return vec4(mix(s.rgb, fill, smoothstep(0.2, 0.6, textureLod(t_aux1, v.uv, 0.0).r)), s.a);
}
