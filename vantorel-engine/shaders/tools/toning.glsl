// Split toning in Oklab: p0 (amount, highlight hue, highlight strength, shadow hue), p1 (shadow
// strength, balance). Lightness stays.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
    float piv = 0.5 + 0.25 * u.p1.y;
    float hi = smoothstep(piv - 0.2, piv + 0.25, lab.x);
    vec2 tint = mix(wheel_dir(u.p0.w) * u.p1.x, wheel_dir(u.p0.y) * u.p0.z, hi) * u.p0.x * 0.12;
    return vec4(max(from_lab(vec3(lab.x, lab.yz + tint)), vec3(0.0)), s.a);
}
