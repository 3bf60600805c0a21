// The placed sky sharp deep inside the old sky (t_aux2, the plane blurred), blurred (t_aux1)
// toward its edges.
vec4 fs_main(VsOut v) {
    return mix(texture(t_aux1, v.uv), texture(t_src, v.uv), smoothstep(0.55, 0.92, texture(t_aux2, v.uv).r));
}
