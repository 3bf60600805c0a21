// Coarse and fine local contrast against two bases (their coefficients t_aux1, t_aux2), a stretch about 0.42, a
// shoulder below white, a brightness lift and a saturation change that favours muted colours.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float a = AMOUNT;
    float l = enc1(luma(max(s.rgb, vec3(0.0))));
    float b = guided_at(t_aux1, v.uv, COARSE_MAP, l);
    float f = guided_at(t_aux2, v.uv, FINE_MAP, l);
    float d = a * (0.4 + CONTRAST) * (1.6 * (l - b) + 0.45 * (l - f));
    float room = 0.75 * clamp(4.0 * l * (1.0 - l), 0.0, 1.0)
               + 0.25 * (d <= 0.0 ? 1.0 : 0.0) * (1.0 - smoothstep(0.6, 0.98, l));
    float n = l + 0.3 * tanh(d / 0.3) * room;
    n = 0.42 + (n - 0.42) * (1.0 + 0.18 * a);
    if (n > 0.82) n = 0.82 + 0.18 * (1.0 - exp(-(n - 0.82) / 0.18));
    n = max(n + 0.12 * BRIGHTNESS * a * 4.0 * n * (1.0 - n), 0.0);
    vec3 lab = to_lab(scale_luma(s.rgb, dec1(n)));
    float k = mix(1.0, mix(0.75, 1.4, SATURATION), a) * (1.0 + 0.25 * a * (1.0 - smoothstep(0.03, 0.15, length(lab.yz))));
    return vec4(from_lab(vec3(lab.x, lab.yz * k)), s.a);
}
