// The cut-out: a ramp around the refined subject's level 0.5 - 0.35 p0.x (the pack in t_aux1),
// corrected by where the pixel lies between the background (t_aux3) and foreground
// (t_aux2) estimates, hardened by paint strokes, raised by restore strokes, feathered by p0.y.
// The edge's colour with the old background taken out in rgb, the opacity in alpha.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec4 pk = textureLod(t_aux1, v.uv, 0.0);
    vec4 e4 = textureLod(t_aux2, v.uv, 0.0);
    vec4 b4 = textureLod(t_aux3, v.uv, 0.0);
    float ed = u.p0.x;
    float fe = u.p0.y;
    float a = sat((pk.x - 0.5 + 0.35 * ed) / 0.4 + 0.5);
    float t = pk.y;
    vec3 est = e4.rgb / max(e4.a, 0.001);
    vec3 B = b4.a > 0.001 ? b4.rgb / b4.a : s.rgb;
    vec3 fb = est - B;
    float sep = dot(fb, fb);
    if (a > 0.0 && a < 1.0 && sep > 0.00001) {
        float ac = sat(dot(s.rgb - B, fb) / sep);
        a = mix(a, ac, smoothstep(0.0004, 0.004, sep) * mix(0.85, 1.0, t) * (1.0 - 0.5 * abs(2.0 * a - 1.0)));
    }
    a = mix(a, smoothstep(0.3, 0.75, a), t);
    a = max(a, pk.z);
    vec3 c = s.rgb;
    if (a > 0.0 && a < 1.0) {
        c = max((s.rgb - (1.0 - a) * B) / max(a, 0.3), vec3(0.0));
        c = mix(c, est, sat((1.0 - a) * (1.0 - a) * mix(0.6, 0.9, t)));
    }
    float f = fe > 0.0 ? a * smoothstep(0.5, 0.5 + 0.5 * fe, pk.w) : a;
    return vec4(c, f);
}
