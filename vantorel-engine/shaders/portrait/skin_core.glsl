// The encoded colour weighted to feed the skin base: skin near the wide skin average (t_aux1,
// premultiplied) in brightness, darker pixels falling off faster, spots (t_aux2.g) left out.
vec4 fs_main(VsOut v) {
    vec3 ec = enc3(max(textureLod(t_src, v.uv, 0.0).rgb, vec3(0.0)));
    vec4 t = textureLod(t_aux1, v.uv, 0.0);
    vec4 k = textureLod(t_aux2, v.uv, 0.0);
    float dv = luma(ec) - luma(t.rgb) / max(t.a, 1e-4);
    float z = dv < 0.0 ? dv / 0.09 : dv / 0.15;
    float weight = k.r * exp(-z * z) * (1.0 - 0.97 * k.g) + 1e-5;
    return vec4(ec * weight, weight);
}
