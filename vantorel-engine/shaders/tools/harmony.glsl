// Colour harmony: p0 (brilliance, warmth, colour contrast, contrast hue), p1 (warm split, cool
// split), p2..p4 red, green and blue offsets of shadows, midtones and highlights.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 c = warm(s.rgb, 0.35 * u.p0.y);
    vec3 lab = to_lab(c);
    float L = lab.x;
    vec2 ab = lab.yz;
    float C = length(ab);
    // Skin hues lie near 0.85 rad.
    float hq = C > 1e-9 ? (atan(ab.y, ab.x) - 0.85) / 0.5 : 0.0;
    float skin = C > 1e-9 ? exp(-hq * hq) * smoothstep(0.015, 0.04, C) : 0.0;
    float cf = 1.0 + 0.6 * u.p0.x * (1.0 - smoothstep(0.05, 0.28, C)) * (1.0 - 0.75 * skin);

    float wm = smoothstep(-0.02, 0.06, ab.y + 0.5 * ab.x);
    float ss = smoothstep(0.02, 0.08, C);
    ab.y += (0.05 * u.p1.x * wm - 0.05 * u.p1.y * (1.0 - wm)) * ss;
    ab.x += 0.02 * u.p1.x * wm * ss;

    vec2 q = ab + vec2(1e-6);
    float n = length(q);
    float d = n > 1e-9 ? dot(q / max(n, 1e-9), wheel_dir(u.p0.w)) : 0.0;
    L = L * (1.0 + 0.22 * u.p0.z * d * smoothstep(0.02, 0.15, C));
    cf = cf * (1.0 + 0.3 * u.p0.z * abs(d) * (1.0 - 0.6 * skin));

    // Soft ceiling: raised chroma tends towards 0.30.
    float t = C * cf;
    if (t > 0.17 && t > C) t = max(C, 0.17 + 0.13 * (1.0 - exp(-(t - 0.17) / 0.13)));
    if (C > 1e-6) ab = ab * (t / C);
    c = from_lab(vec3(L, ab));

    float y = luma(c);
    float e = enc1(max(y, 0.0));
    float zq = (e - 0.5) / 0.24;
    vec3 off = (1.0 - smoothstep(0.04, 0.5, e)) * u.p2.xyz + exp(-zq * zq) * u.p3.xyz + smoothstep(0.5, 0.96, e) * u.p4.xyz;
    off = off - vec3((off.r + off.g + off.b) / 3.0);
    // The threshold only absorbs the rounding of the mean: equal offsets change nothing.
    if (dot(off, off) > 1e-12 && y > 1e-5) c = scale_luma(max(dec3(enc3(max(c, vec3(0.0))) + 0.13 * off), vec3(0.0)), y);
    return vec4(c, s.a);
}
