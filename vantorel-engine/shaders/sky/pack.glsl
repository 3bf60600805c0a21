// The sky plane, its two blurs and the refined water plane (u.flags.w) in one texture.
vec4 fs_main(VsOut v) {
    return vec4(texture(t_src, v.uv).r, texture(t_aux1, v.uv).r, texture(t_aux2, v.uv).r,
                u.flags.w > 0.5 ? texture(t_aux3, v.uv).r : 0.0);
}
