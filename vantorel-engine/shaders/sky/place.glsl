// The sky picture (t_aux1, encoded Rec.709) placed with its bottom edge on the old horizon,
// covering the width, folded at its edges and filtered over one output pixel's footprint; hazed
// toward the horizon. With u.p4.x it is mirrored about the water line.
// SKY_DECODE, defined in front as dec3, decodes the taps with the transfer function's pow in place
// of the polynomial: llvmpipe spends half the pass on the pow of nine taps.
#ifndef SKY_DECODE
#define SKY_DECODE(c) sky_dec3(c)
#endif

// The sRGB decoding of a value in 0..1: the linear segment, then a degree-10 fit of the power
// segment within 1.1e-6 of it (2.5e-6 of the value).
float sky_dec1(float a) {
    float p = -0.395536043;
    p = p * a + 2.07280485;
    p = p * a - 4.74015819;
    p = p * a + 6.26269598;
    p = p * a - 5.37666042;
    p = p * a + 3.26637629;
    p = p * a - 1.60183523;
    p = p * a + 1.00586331;
    p = p * a + 0.4694257;
    p = p * a + 0.0361862811;
    p = p * a + 0.000836389117;
    return a <= 0.04045 ? a / 12.92 : p;
}
vec3 sky_dec3(vec3 c) { return vec3(sky_dec1(c.r), sky_dec1(c.g), sky_dec1(c.b)); }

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
            col += SKY_DECODE(textureLod(t_aux1, p + (vec2(float(i), float(j)) - 1.0) / 3.0 * foot, 0.0).rgb);
    col = warm(max(TO2020 * (col / 9.0), vec3(0.0)), WARMTH) * exp2(1.3 * BRIGHTNESS);
    float h = max(hz - y, 0.0) / max(hz, 0.05);
    return vec4(mix(col, st(3).rgb, HAZE * 0.85 * exp(-h / 0.2)), 1.0);
}
