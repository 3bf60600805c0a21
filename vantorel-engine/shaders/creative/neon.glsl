// Two lights (p1, p2) from opposite ends of the axis (cos, sin) in p0.yz, in proportion to the
// picture's luminance, outside the subject (t_aux1 when flags.z is set) only by the spill p0.w;
// a halo of the blurred highlight mask (t_aux2) in the nearer light's colour.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec3 col = s.rgb;
    float a = u.p0.x;
    float aspect = u.size.x / u.size.y;
    vec2 f = v.uv - vec2(0.5);
    f.x *= aspect;
    float t = dot(f, u.p0.yz) / (0.5 * aspect);
    float ka = pow(smoothstep(0.0, 1.0, t), 1.6);
    float kb = pow(smoothstep(0.0, 1.0, -t), 1.6);
    float l = enc1(luma(col));
    float subject = u.flags.z > 0.5 ? textureLod(t_aux1, v.uv, 0.0).r : 1.0;
    float k = mix(u.p0.w, 1.0, subject);
    vec3 light = u.p1.rgb * ka + u.p2.rgb * kb;
    vec3 glow = textureLod(t_aux2, v.uv, 0.0).r * mix(u.p2.rgb, u.p1.rgb, smoothstep(-0.15, 0.15, t)) * 1.6 * a;
    vec3 lit = col * exp2(-0.7 * a) + light * luma(max(col, 0.0)) * 3.2 * a * k + light * 0.04 * a * k + glow;
    return vec4(mix(lit, col, 0.3 * smoothstep(0.85, 1.0, l)), s.a);
}
