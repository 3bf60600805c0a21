// Hole fill: the premultiplied source's own colour where it is covered, the normalised blur
// (t_aux1) of the nearest covered parts where it is empty; opaque.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec4 f = textureLod(t_aux1, v.uv, 0.0);
    vec3 own = s.rgb / max(s.a, 0.001);
    vec3 near = f.a > 0.0001 ? f.rgb / max(f.a, 0.0001) : own;
    return vec4(mix(near, own, sat(s.a)), 1.0);
}
