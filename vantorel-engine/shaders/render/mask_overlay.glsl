// The mask (red of t_aux1) shown over the display picture by style p0.w in colour p0.rgb.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float m = sat(texture(t_aux1, v.uv).r);
    int style = int(round(u.p0.w));
    vec3 c;
    if (style == 0) c = mix(s.rgb, u.p0.rgb, m * 0.55);
    else if (style == 1) c = mix(s.rgb, vec3(1.0), 1.0 - m);
    else if (style == 2) c = s.rgb * m;
    else c = vec3(m);
    return vec4(c, s.a);
}
