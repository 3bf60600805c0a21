// Exposure steps on the luma: up where the light plane (t_aux1) is painted, down where the dark
// plane (t_aux2) is, brightening rolled off toward white and its chroma nudged up a little.
float ease(float m) {
    float x = sat(m);
    return x * x * (3.0 - 2.0 * x);
}

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float lm = HAS_AUX1 ? ease(texture(t_aux1, v.uv).r) : 0.0;
    float dm = HAS_AUX2 ? ease(texture(t_aux2, v.uv).r) : 0.0;
    float k = (lm - dm) * AMOUNT;
    float y = luma(s.rgb);
    if (abs(k) < 1e-5 || y <= 1e-6) return s;
    float l = enc1(y);
    float n = enc1(y * exp2(1.1 * k));
    if (k > 0.0) {
        float top = max(l, 1.0);
        n = l + (n - l) * (1.0 - smoothstep(0.6, 1.0, l));
        n = min(n, top - 0.35 * (top - l));
    }
    float g = dec1(n) / y;
    vec3 c = s.rgb * g;
    vec3 lab = to_lab(max(c, vec3(0.0)));
    vec3 o = from_lab(vec3(lab.x, lab.yz * pow(max(g, 1.0), 0.07)));
    return vec4(o + min(s.rgb, vec3(0.0)), s.a);
}
