// The filtered Oklab picture (t_aux1) with the unfiltered lightness put back where the filtered
// one has a coherent gradient and departs clearly from it.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 a = to_lab(max(s.rgb, vec3(0.0)));
    vec3 b = texture(t_aux1, v.uv).xyz;
    vec2 px = u.size.zw;
    float gx = texture(t_aux1, v.uv + vec2(px.x, 0.0)).x - texture(t_aux1, v.uv - vec2(px.x, 0.0)).x;
    float gy = texture(t_aux1, v.uv + vec2(0.0, px.y)).x - texture(t_aux1, v.uv - vec2(0.0, px.y)).x;
    float coh = smoothstep(0.018, 0.065, length(vec2(gx, gy)));
    float n = 0.015 + 0.05 * pow(LUMA, 1.2);
    float keep = DETAIL * coh * smoothstep(n, 2.5 * n, abs(a.x - b.x));
    float l = mix(b.x, a.x, keep);
    return vec4(from_lab(vec3(mix(a.x, l, smoothstep(0.0, 0.55, LUMA)), mix(a.yz, b.yz, min(1.0, 1.6 * CHROMA)))), s.a);
}
