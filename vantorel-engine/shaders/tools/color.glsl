// Vibrance, saturation and cast removal (towards the mean Oklab colour in t_aux1) on Oklab
// chroma.
vec4 color_pixel(vec4 s, vec2 uv) {
    vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
    if (HAS_AUX1) {
        vec2 mean = texture(t_aux1, vec2(0.5)).yz;
        lab.yz = lab.yz - mean * CAST * smoothstep(0.0, 0.25, lab.x);
    }
    float c = length(lab.yz);
    // Skin hues lie near 0.95 rad; a grey pixel has no hue (atan(0, 0) is undefined in GLSL).
    float hq = c > 1e-6 ? (atan(lab.z, lab.y) - 0.95) / 0.45 : 0.0;
    float skin = exp(-hq * hq);
    float vib = VIBRANCE * (1.0 - smoothstep(0.02, 0.24, c)) * (1.0 - 0.8 * skin * (VIBRANCE >= 0.0 ? 1.0 : 0.0));
    float t = c * max(0.0, 1.0 + SATURATION) * max(0.0, 1.0 + vib);
    // Soft ceiling: raised chroma tends towards 0.30.
    if (t > 0.17 && t > c) t = max(c, 0.17 + 0.13 * (1.0 - exp(-(t - 0.17) / 0.13)));
    if (c > 1e-6) lab.yz = lab.yz * (t / c);
    return vec4(max(from_lab(lab), vec3(0.0)), s.a);
}
#ifndef FUSED
vec4 fs_main(VsOut v) { return color_pixel(texture(t_src, v.uv), v.uv); }
#endif
