// Exposure towards the edges around a centre: p0 (amount, size, roundness, feather), p1
// (inner light, centre x, centre y), in EV.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float asp = u.size.x / max(u.size.y, 1.0);
    vec2 d = v.uv - u.p1.yz;
    d.x = d.x * mix(asp, 1.0, sat(0.5 - 0.5 * u.p0.z));
    float r = 1.414 * length(d);
    float inner = 0.85 * u.p0.y;
    float f = max(0.05, 0.75 * u.p0.w);
    float k = smoothstep(inner, inner + f, r);
    float mult = exp2(2.2 * u.p0.x * k + 0.5 * u.p1.x * (1.0 - k));
    return vec4(s.rgb * mult, s.a);
}
