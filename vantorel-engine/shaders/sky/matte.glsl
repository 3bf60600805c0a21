// Sky share by colour: where the pixel (t_src, encoded, depth in alpha) lies between the
// foreground colour (t_aux2) and the clear-sky colour (t_aux1), decided only in the plane's
// transition band (t_aux3: plane, its blur, its wide blur, water); gaps between masts and
// branches the plane missed. CLOSE moves the thresholds.
float miss(vec3 e, vec3 q) {
    // For nearly white pixels most of a grey difference does not count.
    return length(e - vec3(max(luma(e), 0.0) * 0.9 * smoothstep(0.86, 0.96, min(q.r, min(q.g, q.b)))));
}

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec3 q = s.rgb;
    vec3 bb = texture(t_aux1, v.uv).rgb;
    vec3 ff = texture(t_aux2, v.uv).rgb;
    vec4 k = texture(t_aux3, v.uv);
    float close = u.p4.x;
    vec3 d = bb - ff;
    float n = dot(d, d);
    float mx = sat(dot(q - ff, d) / max(n, 1e-4));
    float off = miss(q - ff - d * mx, q);
    float a = smoothstep(mix(0.34, 0.02, close), mix(1.0, 0.72, close), mx) * (1.0 - smoothstep(0.12, 0.3, off));
    // Where sky and foreground colours are too alike, the plane decides.
    float plain = smoothstep(mix(0.65, 0.2, close), mix(0.95, 0.6, close), k.r);
    a = mix(plain, a, smoothstep(0.012, 0.06, n));
    float band = smoothstep(0.015, 0.12, k.g) * (1.0 - smoothstep(0.9, 0.995, k.g));
    a = mix(k.g > 0.5 ? 1.0 : 0.0, a, band);
    float same = 1.0 - smoothstep(0.05, 0.13, miss(q - bb, q));
    float gap = smoothstep(0.01, 0.12, k.b) * same *
                (u.flags.z > 0.5 ? smoothstep(0.62, 0.85, s.a) : smoothstep(0.1, 0.3, k.b));
    if (u.flags.w > 0.5) gap = gap * (1.0 - smoothstep(0.1, 0.5, k.a));
    return vec4(max(a, gap), k.g, k.a, s.a);
}
