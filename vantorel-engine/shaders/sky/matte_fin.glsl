// The sky share less thin structure inside the plane, near objects kept out unless deep in the
// sky (u.flags.z): (share, ripple, water, depth).
vec4 fs_main(VsOut v) {
    vec4 m = texture(t_src, v.uv);
    vec4 t = texture(t_aux1, v.uv);
    float a = m.r * (1.0 - t.r * step(0.5, m.g));
    if (u.flags.z > 0.5) a = a * smoothstep(0.55, 0.8, m.a + 0.4 * smoothstep(0.6, 0.95, m.g));
    return vec4(a, t.g, m.b, m.a);
}
