// Skin weight in red, spot strength times blemish (p0.x) in green; no spots without a map (flags.z).
vec4 fs_main(VsOut v) {
    float spot = u.flags.z > 0.5 ? textureLod(t_aux1, v.uv, 0.0).r : 0.0;
    return vec4(textureLod(t_src, v.uv, 0.0).r, spot * u.p0.x, 0.0, 1.0);
}
