// The layer (t_aux1) over the base (t_src) by blend code p0.x at opacity p0.y, through the mask
// (red of t_aux2). Codes 1..8 work per channel on encoded values, 9 and 10 in Oklab.
float blend1(int mode, float b, float s) {
    if (mode == 1) return b * s;
    if (mode == 2) return 1.0 - (1.0 - b) * (1.0 - s);
    if (mode == 3) return b < 0.5 ? 2.0 * b * s : 1.0 - 2.0 * (1.0 - b) * (1.0 - s);
    if (mode == 4) return s < 0.5 ? b - (1.0 - 2.0 * s) * b * (1.0 - b) : b + (2.0 * s - 1.0) * (sqrt(max(b, 0.0)) - b);
    if (mode == 5) return s < 0.5 ? 2.0 * b * s : 1.0 - 2.0 * (1.0 - b) * (1.0 - s);
    if (mode == 6) return min(b, s);
    if (mode == 7) return max(b, s);
    return abs(b - s);
}

vec4 fs_main(VsOut v) {
    vec4 base = texture(t_src, v.uv);
    vec4 layer = texture(t_aux1, v.uv);
    float m = sat(texture(t_aux2, v.uv).r);
    float a = layer.a * u.p0.y * m;
    int mode = int(round(u.p0.x));
    vec3 res = layer.rgb;
    if (mode >= 1 && mode <= 8) {
        vec3 b = enc3(max(base.rgb, vec3(0.0)));
        vec3 s = enc3(max(layer.rgb, vec3(0.0)));
        res = dec3(vec3(blend1(mode, b.r, s.r), blend1(mode, b.g, s.g), blend1(mode, b.b, s.b)));
    } else if (mode == 9 || mode == 10) {
        vec3 lb = to_lab(max(base.rgb, vec3(0.0)));
        vec3 ll = to_lab(max(layer.rgb, vec3(0.0)));
        res = from_lab(mode == 9 ? vec3(lb.x, ll.yz) : vec3(ll.x, lb.yz));
    }
    return vec4(mix(base.rgb, res, a), base.a + a * (1.0 - base.a));
}
