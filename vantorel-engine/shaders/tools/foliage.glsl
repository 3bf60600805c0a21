// Green vegetation hues shifted and enriched, weighted by a hue window about 125 degrees of the
// Oklab a-b plane (raw atan2 angles).
float hdist(float x, float y) { return mod(x - y + 540.0, 360.0) - 180.0; }

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 lch = to_lch(s.rgb);
    float amt = AMOUNT;
    float w = hdist(degrees(lch.z), 125.0) / 42.0;
    float wt = exp(-w * w) * smoothstep(0.015, 0.05, lch.y);
    lch.z += radians(45.0 * HUE) * wt;
    if (amt > 0.0) {
        float sh = 1.0 - smoothstep(0.35, 0.8, lch.x);
        lch.y *= 1.0 + amt * wt * (0.4 + 1.1 * sh) * (1.0 - smoothstep(0.12, 0.22, lch.y));
        lch.x *= 1.0 + amt * wt * (0.06 * sh - 0.07 * smoothstep(0.55, 0.85, lch.x));
        lch.z -= radians(clamp(hdist(degrees(lch.z), 118.0), -12.0, 12.0)) * 0.45 * amt * wt;
    } else {
        lch.y *= 1.0 + 0.8 * amt * wt;
        lch.x *= 1.0 + 0.05 * amt * wt;
    }
    return vec4(from_lch(lch), s.a);
}
