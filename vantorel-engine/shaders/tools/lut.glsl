// A 3D LUT (t_aux1: n tiles of n x n side by side, one per blue index) applied to sRGB-encoded
// Rec.709 values, then contrast and saturation; without a table the picture stays. The part of
// an encoded value outside 0..1 rides along past the table.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    if (!HAS_AUX1) return s;
    float amt = sat(AMOUNT);
    float n = max(2.0, SIZE);
    vec3 ex = enc3(TO709 * s.rgb);
    vec3 e = sat3(ex);
    // Bilinear in red and green inside a blue slice, the two slices mixed.
    float bf = e.b * (n - 1.0);
    float b0 = floor(bf);
    float b1 = min(n - 1.0, b0 + 1.0);
    float bt = bf - b0;
    float rf = (e.r * (n - 1.0) + 0.5) / n;
    float gf = (e.g * (n - 1.0) + 0.5) / n;
    vec3 c0 = textureLod(t_aux1, vec2((b0 + rf) / n, gf), 0.0).rgb;
    vec3 c1 = textureLod(t_aux1, vec2((b1 + rf) / n, gf), 0.0).rgb;
    vec3 c = TO2020 * dec3(sat3(mix(c0, c1, bt)) + ex - e);

    float ct = CONTRAST;
    if (ct != 0.0) {
        float k = ct > 0.0 ? 1.0 + 0.54 * ct : 1.0 + 0.36 * ct;
        float y = enc1(luma(max(c, vec3(0.0))));
        if (y > 0.0 && y < 1.0) {
            y = y < 0.46 ? 0.46 * pow(y / 0.46, k) : 1.0 - 0.54 * pow((1.0 - y) / 0.54, k);
            c = scale_luma(c, dec1(y));
        }
    }
    if (SATURATION != 0.0) {
        vec3 lab = to_lab(c);
        lab.yz = lab.yz * (1.0 + SATURATION);
        c = from_lab(lab);
    }
    return vec4(dec3(mix(enc3(s.rgb), enc3(c), amt)), s.a);
}
