// The detail the deconvolved luma (t_aux2) regains over the luma (t_aux1), soft-limited and with
// noise-sized differences dropped, added in encoded luma.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    if (!HAS_AUX1 || !HAS_AUX2) return s;
    float y = texture(t_aux1, v.uv).r;
    float e = texture(t_aux2, v.uv).r;
    float d = enc1(e) - enc1(y);
    d = 0.08 * tanh(d / 0.08);
    d *= smoothstep(0.001, 0.006, abs(d));
    return vec4(scale_luma(s.rgb, dec1(enc1(y) + 1.6 * AMOUNT * d)), s.a);
}
