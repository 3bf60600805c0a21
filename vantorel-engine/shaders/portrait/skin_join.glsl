// The two searches' spot maps joined (p1.xy the target's texel in uv); with flags.w the first map
// is the green of a pack.
vec4 fs_main(VsOut v) {
    vec2 uv = v.position.xy * u.p1.xy;
    vec4 first = textureLod(t_src, uv, 0.0);
    if (u.flags.w > 0.5) first = vec4(first.g);
    return max(first, textureLod(t_aux1, uv, 0.0));
}
