// The encoded colour weighted to feed the skin base: skin near the wide skin average (t_aux1,
// premultiplied) in brightness, darker pixels falling off faster, spots (t_aux3.r) left out; the
// skin weight in t_aux2.r.
vec4 fs_main(VsOut v) {
    vec3 ec = enc3(max(textureLod(t_src, v.uv, 0.0).rgb, vec3(0.0)));
    vec4 t = textureLod(t_aux1, v.uv, 0.0);
    float k = textureLod(t_aux2, v.uv, 0.0).r;
    float spot = textureLod(t_aux3, v.uv, 0.0).r;
    float dv = luma(ec) - luma(t.rgb) / max(t.a, 1e-4);
    float z = dv < 0.0 ? dv / 0.09 : dv / 0.15;
    float weight = k * exp(-z * z) * (1.0 - 0.97 * spot) + 1e-5;
    return vec4(ec * weight, weight);
}
