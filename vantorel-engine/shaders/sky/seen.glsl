// The picture encoded, with the depth plane (t_aux1, u.flags.z) or 0.5 in alpha.
vec4 fs_main(VsOut v) {
    vec3 e = enc3(max(texture(t_src, v.uv).rgb, vec3(0.0)));
    return vec4(e, u.flags.z > 0.5 ? texture(t_aux1, v.uv).r : 0.5);
}
