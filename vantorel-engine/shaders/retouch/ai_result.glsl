// A gain picture of base-2 log ratios (t_aux1, offset by 0.015) applied at the share AMOUNT; with
// the low-pass copy (t_aux2) DETAIL of the fine detail is put back.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    if (!HAS_AUX1) return s;
    const float k = 0.015;
    vec3 g = textureLod(t_aux1, v.uv, 0.0).rgb;
    vec3 c = max(s.rgb + k, 0.0) * exp2(g * AMOUNT) - k + min(s.rgb + k, 0.0);
    if (HAS_AUX2) c += (s.rgb - textureLod(t_aux2, v.uv, 0.0).rgb) * DETAIL * 0.8 * AMOUNT;
    return vec4(c, s.a);
}
