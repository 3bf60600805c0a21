// Water (t_aux1, refined plane) turned toward a clean blue-green, a little brighter, smoothed by
// the blurred copies (t_aux2, t_aux3) and warmed; strong colours far from water's hue stay.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 c0 = to_lab(s.rgb);
    float ch0 = length(c0.yz);
    float along = ch0 > 1e-4 ? dot(c0.yz / ch0, wheel_dir(200.0)) : 1.0;
    float mk = texture(t_aux1, v.uv).r * (1.0 - smoothstep(0.06, 0.13, ch0) * (1.0 - smoothstep(-0.3, 0.2, along)));
    float sm = SMOOTH;
    vec3 lab;
    if (sm > 0.0) {
        vec3 b = mix(texture(t_aux2, v.uv).rgb, texture(t_aux3, v.uv).rgb, 0.5 * sm);
        lab = to_lab(mix(s.rgb, b, sm));
    } else {
        lab = to_lab(s.rgb);
    }
    vec2 goal = wheel_dir(mix(180.0, 240.0, 0.5 * HUE + 0.5)) * max(length(lab.yz), 0.045) * 1.2;
    vec3 c = warm(from_lab(vec3(lab.x * (1.0 + 0.06 * AMOUNT), mix(lab.yz, goal, 0.6 * AMOUNT))), 0.6 * WARMTH);
    return vec4(mix(s.rgb, c, mk), s.a);
}
