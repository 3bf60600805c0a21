// A depth band (the depth plane in t_aux1, or the frame's height) brightened and the rest darkened,
// the brightening rolled off above a linear luma of 0.7, with an optional warm tint.
float depthlight_gain(float a, float k) { return exp2(a * (1.4 * k - 0.7 * (1.0 - k))); }

float depthlight_roll(float l, float gain) {
    float n = l * gain;
    return n > 0.7 ? max(l, 0.7 + 0.3 * (1.0 - exp(-(n - 0.7) / 0.3))) : n;
}

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float a = AMOUNT;
    float d = HAS_AUX1 ? texture(t_aux1, v.uv).r : 1.0 - v.uv.y;
    float t = (d - FOCUS) / mix(0.06, 0.5, WIDTH);
    float k = exp(-t * t);
    float gain = depthlight_gain(a, k);
    float l = luma(max(s.rgb, vec3(0.0)));
    vec3 c = gain > 1.0 ? scale_luma(s.rgb, depthlight_roll(l, gain)) : s.rgb * gain;
    return vec4(warm(c, 0.7 * WARMTH * k * a), s.a);
}
