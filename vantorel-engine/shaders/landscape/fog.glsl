// Haze, mist or fog banks over the far parts in the picture's haze colour (t_aux2); distance from
// the refined depth plane (t_aux1, HAS_DEPTH) or the height in the frame.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    bool has_depth = u.flags.z > 0.5;
    float depth = has_depth ? texture(t_aux1, v.uv).r : 1.0 - v.uv.y;
    // With a depth plane the nearest quarter of the range stays clear.
    float far = has_depth ? max(smoothstep(0.25, 1.0, depth), 1e-5) : max(depth, 1e-5);
    vec2 f = v.uv * vec2(u.size.x / u.size.y, 1.0);
    float amt = max(AMOUNT, 0.0);
    float strength = pow(amt, 1.4);
    float base = 1.0 - exp(-1.7 * strength * pow(far, mix(2.0, 0.7, DEPTH)));
    int type = int(round(u.flags.x));
    float t = base;
    if (type == 1) {
        t = base * (0.55 + 0.45 * fbm2(f * vec2(6.0, 14.0))) * smoothstep(0.15, 0.75, f.y);
    } else if (type == 2) {
        t = 0.75 * strength * pow(far, mix(3.0, 1.0, DEPTH));
    } else if (type == 3) {
        t = base * (0.35 + 0.65 * smoothstep(0.25, 0.75, fbm2(vec2(3.0 * f.x, 18.0 * f.y) + 3.0 * far)));
    }
    vec3 colour = warm(texture(t_aux2, vec2(0.5)).rgb * exp2(0.8 * LIGHTNESS), 0.6 * WARMTH);
    return vec4(mix(s.rgb, colour, clamp(t, 0.0, 0.97)), s.a);
}
