// Monochrome from Oklab lightness, lifted or lowered by eight colour filters by hue zone and
// colourfulness; the tone tints the midtones.

// Every zone's distance wraps around the circle, so no zone jumps at 0/360 degrees.
float zone_weight(float h, float centre) { return hue_zone(h, centre, 50.0); }

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    if (ON < 0.5) return s;
    vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
    float chroma = length(lab.yz);
    // atan(0, 0) is undefined in GLSL; a grey pixel has no filter weight anyway.
    float h = chroma > 1e-9 ? degrees(atan(lab.z, lab.y)) - 29.0 : 0.0;
    if (h < 0.0) h += 360.0;
    float c = smoothstep(0.01, 0.12, chroma);
    vec4 w0 = vec4(zone_weight(h, 0.0), zone_weight(h, 32.0), zone_weight(h, 65.0), zone_weight(h, 118.0));
    vec4 w1 = vec4(zone_weight(h, 175.0), zone_weight(h, 228.0), zone_weight(h, 278.0), zone_weight(h, 324.0));
    float w = 0.35 * c * (dot(w0, FILTERS_A) + dot(w1, FILTERS_B));
    float l = sat(lab.x + w);
    vec2 tone = wheel_dir(TONE_HUE) * TONE_AMOUNT * 0.08 * (1.0 - abs(2.0 * l - 1.0));
    return vec4(max(from_lab(vec3(l, tone)), vec3(0.0)), s.a);
}
