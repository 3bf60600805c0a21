// The sky picture (t_aux1, encoded Rec.709) placed with its bottom edge on the old horizon,
// covering the width, folded at its edges and filtered over one output pixel's footprint; hazed
// toward the horizon. With u.p4.x it is mirrored about the water line.
float fold(float x) {
    float m = x - 2.0 * floor(x / 2.0);
    return m <= 1.0 ? m : 2.0 - m;
}

vec4 fs_main(VsOut v) {
    vec2 frame = u.size.xy;
    float hz = clamp(st(0).a + HORIZON_SHIFT, 0.05, 1.0);
    float fit = max(frame.x / PICTURE.x, hz * frame.y / PICTURE.y);
    vec2 sz = PICTURE * fit / frame;
    bool mirror = u.p4.x > 0.5;
    // The mirror is drawn over rectangles: its pixels found by position.
    vec2 uv = mirror ? v.position.xy * u.size.zw : v.uv;
    float y = mirror ? 2.0 * st(1).a - uv.y : uv.y;
    vec2 p = vec2((uv.x - 0.5 - 0.5 * OFFSET) / sz.x + 0.5, 1.0 + (y - hz) / sz.y);
    if (FLIP > 0.5) p.x = 1.0 - p.x;
    p = vec2(fold(p.x), fold(p.y));
    vec2 foot = u.size.zw / sz * vec2(1.0, mirror ? 5.0 : 1.0);
    vec3 col = vec3(0.0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            col += dec3(textureLod(t_aux1, p + (vec2(float(i), float(j)) - 1.0) / 3.0 * foot, 0.0).rgb);
    col = warm(max(TO2020 * (col / 9.0), vec3(0.0)), WARMTH) * exp2(1.3 * BRIGHTNESS);
    float h = max(hz - y, 0.0) / max(hz, 0.05);
    return vec4(mix(col, st(3).rgb, HAZE * 0.85 * exp(-h / 0.2)), 1.0);
}
