// Radial distortion with its automatic zoom, lateral chromatic aberration (red and blue scaled
// about the centre) through the bicubic read, then the vignetting gain. The reads are compiled in
// by route (llvmpipe reads on branches not taken): RESAMPLED defined in front for the distortion
// read, and RED_SHIFT and BLUE_SHIFT with it for each colour scaled.
vec4 fs_main(VsOut v) {
    vec2 n = u.size.xy;
    vec2 c0 = n * 0.5;
    vec2 d = v.uv * n - c0;
    float r2 = dot(d, d) / dot(c0, c0);
#ifdef RESAMPLED
    float g = (1.0 + DISTORTION * r2) / ZOOM;
    vec4 s = cubic(t_src, (c0 + d * g) / n);
#ifdef RED_SHIFT
    s.r = cubic(t_src, (c0 + d * g * (1.0 + CA_RED)) / n).r;
#endif
#ifdef BLUE_SHIFT
    s.b = cubic(t_src, (c0 + d * g * (1.0 + CA_BLUE)) / n).b;
#endif
#else
    vec4 s = texture(t_src, v.uv);
#endif
    return vec4(s.rgb * exp2(VIGNETTING * (0.35 * r2 + 0.65 * r2 * r2)), s.a);
}
