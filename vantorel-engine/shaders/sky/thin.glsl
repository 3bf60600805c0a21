// Thin structure standing against the sky, and the ripple of water: the pixel (t_src, encoded)
// against the clear-sky colour (t_aux1) and two blurs of itself (t_aux2 wide, t_aux3 fine).
float chroma(vec3 c) { return length(c - vec3(luma(c))); }

vec4 fs_main(VsOut v) {
    vec3 q = texture(t_src, v.uv).rgb;
    vec3 bb = texture(t_aux1, v.uv).rgb;
    vec3 nb = texture(t_aux2, v.uv).rgb;
    vec3 db = q - bb;
    vec3 dn = q - nb;
    float dl = luma(dn);
    float dc = chroma(db);
    float dcn = chroma(dn);
    float thin = max(smoothstep(0.07, 0.2, -dl),
                     max(smoothstep(0.06, 0.12, dc) * smoothstep(0.03, 0.08, dcn),
                         smoothstep(0.1, 0.22, dl) * smoothstep(0.1, 0.2, luma(db))));
    // Fine structure lighter than the sky or more colourful than it.
    vec3 df = q - texture(t_aux3, v.uv).rgb;
    thin = max(thin, smoothstep(0.03, 0.08, length(df)) *
                         max(smoothstep(0.04, 0.1, luma(db)),
                             smoothstep(0.04, 0.09, dc) * smoothstep(1.0, 1.4, chroma(q) / (chroma(bb) + 0.01))));
    float ripple = clamp(enc1(luma(dec3(q))) - luma(nb), -0.12, 0.12);
    return vec4(thin, ripple, 0.0, 1.0);
}
