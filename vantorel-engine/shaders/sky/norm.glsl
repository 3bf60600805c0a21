// The weighted local mean colour of the near blur (t_src), the wide one's (t_aux1) where too few
// weighted pixels are near.
vec4 fs_main(VsOut v) {
    vec4 nn = texture(t_src, v.uv);
    vec4 nf = texture(t_aux1, v.uv);
    return vec4(mix(nf.rgb / max(nf.a, 1e-4), nn.rgb / max(nn.a, 1e-4), smoothstep(0.0, 0.08, nn.a)), 1.0);
}
