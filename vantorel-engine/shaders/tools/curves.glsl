// Tone curves through the table t_aux1 (1024 x 1: R, G, B and luma curves of encoded values).
// Encoded values beyond 0 to 1 keep their excess.
float cuv(float v) { return (sat(v) * 1023.0 + 0.5) / 1024.0; }
vec4 curve_at(float v) { return texture(t_aux1, vec2(cuv(v), 0.5)); }

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 e = enc3(s.rgb);
    vec3 t = vec3(curve_at(e.r).r, curve_at(e.g).g, curve_at(e.b).b) + e - sat3(e);
    vec3 c = dec3(t);
    if (LUMA_ACTIVE > 0.5) {
        float l = enc1(luma(c));
        float lc = curve_at(l).a + l - sat(l);
        c = scale_luma(c, dec1(lc));
    }
    return vec4(c, s.a);
}
