// Colour grading wheels in Oklab: shadows, midtones, highlights and global, each a hue in
// degrees, a strength and a lightness shift; blend and balance place the range weights.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
    float piv = 0.5 + 0.25 * BALANCE;
    float span = max(0.12, 0.45 * BLEND);
    float ws = 1.0 - smoothstep(piv - span, piv + 0.2 * span, lab.x);
    float wh = smoothstep(piv - 0.2 * span, piv + span, lab.x);
    float wm = max(0.0, 1.0 - ws - wh);
    vec2 tint = wheel_dir(SHADOW_HUE) * SHADOW_SAT * ws + wheel_dir(MID_HUE) * MID_SAT * wm +
                wheel_dir(HIGH_HUE) * HIGH_SAT * wh + wheel_dir(GLOBAL_HUE) * GLOBAL_SAT;
    float lum = 0.18 * (SHADOW_LUM * ws + MID_LUM * wm + HIGH_LUM * wh + GLOBAL_LUM);
    vec3 graded = vec3(sat(lab.x + lum), lab.yz + 0.12 * tint);
    return vec4(max(from_lab(graded), vec3(0.0)), s.a);
}
