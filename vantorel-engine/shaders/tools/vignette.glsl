// Exposure towards the edges around a centre, lighter inside by the inner light.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float asp = u.size.x / max(u.size.y, 1.0);
    vec2 d = v.uv - CENTRE;
    d.x = d.x * mix(asp, 1.0, sat(0.5 - 0.5 * ROUNDNESS));
    float r = 1.414 * length(d);
    float inner = 0.85 * SIZE;
    float f = max(0.05, 0.75 * FEATHER);
    float k = smoothstep(inner, inner + f, r);
    float mult = exp2(2.2 * AMOUNT * k + 0.5 * INNER_LIGHT * (1.0 - k));
    return vec4(s.rgb * mult, s.a);
}
