// A picture layer (t_aux1, 8-bit sRGB) placed at its centre p0.xy, turned by p0.z, mirrored when
// p0.w is set, p1.xy output pixels in size on an output of p1.zw pixels.

vec4 fs_main(VsOut v) {
    vec2 f = (v.uv - u.p0.xy) * u.p1.zw;
    float c = cos(u.p0.z);
    float s = sin(u.p0.z);
    vec2 d = vec2(c * f.x + s * f.y, c * f.y - s * f.x) / u.p1.xy;
    if (u.p0.w > 0.5) d.x = -d.x;
    d = d + vec2(0.5);
    vec2 e = fwidth(d) * 0.75 + vec2(1e-6);
    vec2 inside = smoothstep(-e, e, d) * smoothstep(-e, e, vec2(1.0) - d);
    vec4 picture = textureLod(t_aux1, clamp(d, vec2(0.0), vec2(1.0)), 0.0);
    float a = picture.a * inside.x * inside.y;
    if (a <= 0.0) return vec4(0.0);
    return vec4(TO2020 * dec3(picture.rgb), a);
}
