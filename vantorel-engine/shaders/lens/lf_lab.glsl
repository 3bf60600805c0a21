// The Oklab colour weighted away from strong edges (the local range in t_aux1), the weight in alpha.
vec4 fs_main(VsOut v) {
    vec2 r = texture(t_aux1, v.uv).rg;
    float wt = 1.0 - 0.99 * smoothstep(0.18, 0.45, r.y - r.x);
    return vec4(to_lab(max(texture(t_src, v.uv).rgb, vec3(0.0))) * wt, wt);
}
