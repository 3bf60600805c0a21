// Beams through the softened star points: p0.y lines (half the beams, 1 to 8) from the angle
// p0.x, each 24 taps to either side over p0.z pixels with a falling weight, of which taps p2.x
// to p2.y are summed. Read by pixel (its texture coordinate the pixel's position times p1.xy plus
// p1.zw), so it may be drawn over rectangles and on a grid of another size.
vec4 fs_main(VsOut v) {
    vec2 uv = v.position.xy * u.p1.xy + u.p1.zw;
    float lines = min(max(floor(u.p0.y * 0.5 + 0.5), 1.0), 8.0);
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 8; ++k) {
        if (float(k) >= lines) break;
        float angle = u.p0.x + float(k) * PI / lines;
        vec2 d = vec2(cos(angle), sin(angle)) * u.p0.z * u.size.zw;
        for (int i = int(u.p2.x); i <= int(u.p2.y); ++i) {
            float f = float(i) / 24.0;
            float weight = (1.0 - f) * (1.0 - f);
            vec2 o = d * f;
            sum += (textureLod(t_src, uv + o, 0.0).rgb + textureLod(t_src, uv - o, 0.0).rgb) * weight;
        }
    }
    return vec4(sum / 12.0, 1.0);
}
