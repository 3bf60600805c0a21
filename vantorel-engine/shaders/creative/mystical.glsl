// A screen with the mean of two blurs (t_aux1, t_aux2) held out of the shadows (p0.y), a darker
// exposure, an S curve about 0.46 steepening with the strength p0.x, warmth p0.z and Oklab
// saturation p0.w.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    float a = u.p0.x;
    vec3 g = mix(textureLod(t_aux1, v.uv, 0.0).rgb, textureLod(t_aux2, v.uv, 0.0).rgb, 0.5);
    vec3 e = enc3(max(s.rgb, 0.0));
    vec3 ge = enc3(max(g, 0.0));
    float l = enc1(luma(max(s.rgb, 0.0)));
    vec3 sc = 1.0 - (1.0 - min(e, 1.0)) * (1.0 - 0.55 * min(ge, 1.0));
    sc += max(e - 1.0, 0.0);
    float k = mix(1.0, smoothstep(0.05, 0.5, l), u.p0.y);
    vec3 c = dec3(mix(e, sc, a * k)) * exp2(-0.25 * a);
    float n = enc1(luma(max(c, 0.0)));
    if (a > 0.0 && n > 0.0 && n < 1.0) {
        float q = 1.0 + 0.45 * a;
        n = n < 0.46 ? 0.46 * pow(n / 0.46, q) : 1.0 - 0.54 * pow((1.0 - n) / 0.54, q);
    }
    c = warm(scale_luma(c, dec1(n)), 0.4 * u.p0.z * a);
    vec3 lab = to_lab(c);
    return vec4(from_lab(vec3(lab.x, lab.yz * (1.0 + 0.7 * u.p0.w * a))), s.a);
}
