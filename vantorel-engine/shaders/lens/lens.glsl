// Radial distortion with its automatic zoom, lateral chromatic aberration (red and blue scaled
// about the centre) through the bicubic read, then the vignetting gain.
vec4 fs_main(VsOut v) {
    vec2 n = u.size.xy;
    vec2 c0 = n * 0.5;
    vec2 d = v.uv * n - c0;
    float r2 = dot(d, d) / dot(c0, c0);
    vec4 s = texture(t_src, v.uv);
    if (RESAMPLE > 0.5) {
        float g = (1.0 + DISTORTION * r2) / ZOOM;
        s = cubic(t_src, (c0 + d * g) / n);
        if (CA_RED != 0.0) s.r = cubic(t_src, (c0 + d * g * (1.0 + CA_RED)) / n).r;
        if (CA_BLUE != 0.0) s.b = cubic(t_src, (c0 + d * g * (1.0 + CA_BLUE)) / n).b;
    }
    return vec4(s.rgb * exp2(VIGNETTING * (0.35 * r2 + 0.65 * r2 * r2)), s.a);
}
