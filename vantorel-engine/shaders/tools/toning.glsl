// Split toning in Oklab; lightness stays.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
    float piv = 0.5 + 0.25 * BALANCE;
    float hi = smoothstep(piv - 0.2, piv + 0.25, lab.x);
    vec2 tint = mix(wheel_dir(LOW_HUE) * LOW_SAT, wheel_dir(HIGH_HUE) * HIGH_SAT, hi) * AMOUNT * 0.12;
    return vec4(max(from_lab(vec3(lab.x, lab.yz + tint)), vec3(0.0)), s.a);
}
