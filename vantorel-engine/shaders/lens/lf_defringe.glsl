// Purple-magenta and green fringes on strong edges (the local range in t_aux1) cut toward the
// chroma the edge-avoiding mean colour of the neighbourhood (t_aux2) explains, at the pixel's luma.
// p0.x: the strength.
#define FRINGE u.p0.x

float sector(float h, float centre, float width) {
    float d = abs(mod(h - centre + 540.0, 360.0) - 180.0);
    return 1.0 - smoothstep(0.6 * width, width, d);
}

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 l = to_lab(max(s.rgb, vec3(0.0)));
    vec2 r = texture(t_aux1, v.uv).rg;
    vec4 m = texture(t_aux2, v.uv);
    vec3 w = m.rgb / max(m.a, 0.0001);
    float c = length(l.yz);
    float edge = smoothstep(0.18, 0.45, r.y - r.x);
    float h = degrees(atan(l.z, l.y));
    float hue = c > 0.0001 ? max(sector(h, 312.0, 48.0), sector(h, 150.0, 38.0)) : 0.0;
    float own = max(dot(w.yz, l.yz) / max(c, 0.0001), 0.0);
    float fr = FRINGE * edge * hue * smoothstep(0.008, 0.04, c - 1.1 * own);
    float keep = min(1.0, (0.6 * own + 0.004) / max(c, 0.0001));
    vec3 cut = scale_luma(from_lab(vec3(l.x, l.yz * keep)), luma(s.rgb));
    return vec4(mix(s.rgb, cut, fr), s.a);
}
