// The photo's Oklab statistics (t_aux1) moved toward the reference's (t_aux2): lightness spread
// and mean, chroma and a soft-limited cast, with hue turns held back for muted colours and for
// skin, sky and foliage; p0.x the strength, p0.y the share of the photo's own lightness kept.
float bump(float x, float centre, float width) {
    float d = (x - centre) / width;
    return exp(-d * d);
}

vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec3 sm = texelFetch(t_aux1, ivec2(0, 0), 0).rgb;
    vec3 ss = texelFetch(t_aux1, ivec2(1, 0), 0).rgb;
    vec3 rm = texelFetch(t_aux2, ivec2(0, 0), 0).rgb;
    vec3 rs = texelFetch(t_aux2, ivec2(1, 0), 0).rgb;
    vec3 L = to_lab(s.rgb);
    float C = length(L.yz);
    float chroma_k = clamp(length(rs.yz) / max(0.0001, length(ss.yz)), 0.75, 1.35);
    float lr = clamp(rs.x / max(ss.x, 0.0001), 0.7, 1.4);
    float lx = (L.x - sm.x) * lr + sm.x + clamp(rm.x - sm.x, -0.08, 0.08);
    vec2 tint = rm.yz - sm.yz;
    float t = length(tint);
    if (t > 0.03) tint *= (0.03 + 0.35 * (t - 0.03)) / t;
    float band = 0.55 + 0.45 * bump(L.x, 0.6, 0.3);
    vec2 ab = L.yz * mix(chroma_k, 1.0, smoothstep(0.08, 0.16, C)) + tint * band * (1.0 - 0.6 * smoothstep(0.03, 0.12, C));
    float a_hue = atan(L.z, L.y);
    float b_c = length(ab);
    float b_hue = atan(ab.y, ab.x);
    float dh = atan(sin(b_hue - a_hue), cos(b_hue - a_hue));
    float lim = mix(0.55, 0.12, smoothstep(0.02, 0.1, C));
    float memory = max(bump(a_hue, 0.85, 0.5), max(bump(a_hue, -1.95, 0.45), bump(a_hue, 2.3, 0.45)))
                 * smoothstep(0.02, 0.05, C);
    lim *= 1.0 - 0.6 * memory;
    b_hue = a_hue + clamp(dh, -lim, lim);
    b_c = clamp(b_c, C * mix(0.7, 0.9, memory), 1.35 * C + 0.01);
    vec3 M = vec3(lx, b_c * cos(b_hue), b_c * sin(b_hue));
    M.x = mix(M.x, L.x, u.p0.y) * smoothstep(0.0, 0.08, L.x);
    return vec4(from_lab(mix(L, M, u.p0.x)), s.a);
}
