// One a-trous round of a cross-bilateral filter in Oklab over 5 x 5 taps: lightness weighted by
// lightness alone, colour by both. p0: tap spacing in pixels, lightness and colour strengths, the
// round's weight.
#define ROUND_SPACING u.p0.x
#define ROUND_LUMA u.p0.y
#define ROUND_CHROMA u.p0.z
#define ROUND_WEIGHT u.p0.w

vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    float sl = (0.02 + 0.14 * pow(ROUND_LUMA, 1.2)) * ROUND_WEIGHT;
    float sc = (0.014 + 0.065 * ROUND_CHROMA) * ROUND_WEIGHT;
    float la = 0.0;
    float wa = 0.0;
    vec2 cb = vec2(0.0);
    float wb = 0.0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            vec4 t = textureLod(t_src, v.uv + vec2(i, j) * ROUND_SPACING * u.size.zw, 0.0);
            float g = exp(-float(i * i + j * j) / 4.0);
            float dl = t.x - s.x;
            vec2 dc = t.yz - s.yz;
            float a = g * exp(-dl * dl / (sl * sl));
            float b = g * exp(-40.0 * dl * dl - dot(dc, dc) / (sc * sc));
            la += a * t.x;
            wa += a;
            cb += b * t.yz;
            wb += b;
        }
    float l = ROUND_LUMA > 0.0 ? la / wa : s.x;
    vec2 c = ROUND_CHROMA > 0.0 ? cb / wb : s.yz;
    return vec4(l, c, s.w);
}
