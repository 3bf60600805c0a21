// Beams through the softened star points: p0.y lines (half the beams, 1 to 8) from the angle
// p0.x, each 24 taps to either side over p0.z pixels with a falling weight. Read by pixel, so it
// may be drawn over rectangles.
vec4 fs_main(VsOut v) {
    vec2 uv = v.position.xy * u.size.zw;
    float lines = min(max(floor(u.p0.y * 0.5 + 0.5), 1.0), 8.0);
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 8; ++k) {
        if (float(k) >= lines) break;
        float angle = u.p0.x + float(k) * PI / lines;
        vec2 d = vec2(cos(angle), sin(angle)) * u.p0.z * u.size.zw;
        for (int i = 1; i <= 24; ++i) {
            float f = float(i) / 24.0;
            float weight = (1.0 - f) * (1.0 - f);
            vec2 o = d * f;
            sum += (textureLod(t_src, uv + o, 0.0).rgb + textureLod(t_src, uv - o, 0.0).rgb) * weight;
        }
    }
    return vec4(sum / 12.0, 1.0);
}
