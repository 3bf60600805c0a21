// The two searches' spot maps joined (p1.xy the target's texel in uv).
vec4 fs_main(VsOut v) {
    vec2 uv = v.position.xy * u.p1.xy;
    return max(textureLod(t_src, uv, 0.0), textureLod(t_aux1, uv, 0.0));
}
