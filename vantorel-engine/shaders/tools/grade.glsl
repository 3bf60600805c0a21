// Colour grading wheels in Oklab: p0 shadows, p1 midtones, p2 highlights, p3 global, each (hue in
// degrees, strength, lightness shift); p4 (blend, balance) places the range weights.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
    float piv = 0.5 + 0.25 * u.p4.y;
    float span = max(0.12, 0.45 * u.p4.x);
    float ws = 1.0 - smoothstep(piv - span, piv + 0.2 * span, lab.x);
    float wh = smoothstep(piv - 0.2 * span, piv + span, lab.x);
    float wm = max(0.0, 1.0 - ws - wh);
    vec2 tint = wheel_dir(u.p0.x) * u.p0.y * ws + wheel_dir(u.p1.x) * u.p1.y * wm +
                wheel_dir(u.p2.x) * u.p2.y * wh + wheel_dir(u.p3.x) * u.p3.y;
    float lum = 0.18 * (u.p0.z * ws + u.p1.z * wm + u.p2.z * wh + u.p3.z);
    vec3 graded = vec3(sat(lab.x + lum), lab.yz + 0.12 * tint);
    return vec4(max(from_lab(graded), vec3(0.0)), s.a);
}
