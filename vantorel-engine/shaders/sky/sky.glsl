// The new sky (t_aux2) over the relit foreground (t_aux1) by the sky share (t_aux3.r), blended
// with the picture by AMOUNT.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 lit = texture(t_aux1, v.uv).rgb;
    vec3 calm = texture(t_aux2, v.uv).rgb;
    float a = texture(t_aux3, v.uv).r;
    return vec4(mix(s.rgb, mix(lit, calm, a), AMOUNT), s.a);
}
