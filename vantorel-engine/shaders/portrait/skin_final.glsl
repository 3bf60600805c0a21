// The rebuilt bands (t_aux1 low with its keep factor, t_aux2 fine) decoded and mixed in by the
// skin weight (t_aux3.r); the picture's negative parts carried through.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec4 l = textureLod(t_aux1, v.uv, 0.0);
    vec3 hi = textureLod(t_aux2, v.uv, 0.0).rgb;
    float m = textureLod(t_aux3, v.uv, 0.0).r;
    // Without skin the bands are not read: they may be drawn only where there is some.
    if (m <= 0.0) return s;
    vec3 rebuilt = dec3(max(l.rgb + hi * l.a, vec3(0.0))) + min(s.rgb, vec3(0.0));
    return vec4(mix(s.rgb, rebuilt, m), s.a);
}
