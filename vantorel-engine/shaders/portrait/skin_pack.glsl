// Skin weight in red, spot strength times blemish (p0.x) in green; no spots without a map (flags.z);
// with flags.y the spot strength alone, in every channel.
// With flags.w the source and the map, both of the pack's size, are copied texel for texel.
vec4 fs_main(VsOut v) {
    if (u.flags.w > 0.5) {
        ivec2 p = ivec2(v.position.xy);
        return vec4(texelFetch(t_src, p, 0).r, texelFetch(t_aux1, p, 0).r * u.p0.x, 0.0, 1.0);
    }
    float spot = u.flags.z > 0.5 ? textureLod(t_aux1, v.uv, 0.0).r : 0.0;
    if (u.flags.y > 0.5) return vec4(spot * u.p0.x);
    return vec4(textureLod(t_src, v.uv, 0.0).r, spot * u.p0.x, 0.0, 1.0);
}
