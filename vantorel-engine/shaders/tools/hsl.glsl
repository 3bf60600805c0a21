// Hue, saturation and lightness shifts of eight hue zones: red, orange, yellow, green, aqua,
// blue, purple, magenta, in degrees of the wheel_dir frame.
float hue_weight(float h, float centre) { return hue_zone(h, centre, 48.0); }

vec4 hsl_pixel(vec4 s, vec2 uv) {
    vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
    float ch = length(lab.yz);
    if (ch < 1e-4) return s;
    float angle = atan(lab.z, lab.y);
    float h = degrees(angle) - 29.0;
    if (h < 0.0) h += 360.0;
    vec4 w0 = vec4(hue_weight(h, 0.0), hue_weight(h, 32.0), hue_weight(h, 65.0), hue_weight(h, 118.0));
    vec4 w1 = vec4(hue_weight(h, 175.0), hue_weight(h, 228.0), hue_weight(h, 278.0), hue_weight(h, 324.0));
    float dh = 0.55 * (dot(w0, HUE_A) + dot(w1, HUE_B));
    float ds = dot(w0, SAT_A) + dot(w1, SAT_B);
    float dl = 0.25 * (dot(w0, LUM_A) + dot(w1, LUM_B));
    float a = angle + dh;
    float chroma = max(0.0, ch * (1.0 + ds));
    // Clamped to [0, 1] as far as the pixel's own lightness allows, so light above white is
    // only ever lowered.
    float l = clamp(lab.x + dl * smoothstep(0.01, 0.08, ch), 0.0, max(lab.x, 1.0));
    return vec4(max(from_lab(vec3(l, chroma * cos(a), chroma * sin(a))), vec3(0.0)), s.a);
}
#ifndef FUSED
vec4 fs_main(VsOut v) { return hsl_pixel(texture(t_src, v.uv), v.uv); }
#endif
