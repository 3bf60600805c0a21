// The last axis of a blur over folded rows (see "sm_fold"), as "gauss" takes its taps (size.x a
// side, weights in p1..p6, their sum in p0.w, the edge rows repeated as the clamping sampler
// would), drawn into a band of a stack of folded maps that starts at row p0.x. With COEFFICIENTS
// defined in front (and "sm_coef_pair" before this), the axis of the means of l and l^2 instead,
// each mean rounded to a half float as a target of them would hold it, then taken to the guided
// filter's coefficients of both halves as "sm_coef_pair" gives them, eps p0.y and p0.z.
// STACK_TAPS, defined in front as size.x, writes the taps out: llvmpipe runs the loop over a count
// in the uniforms at about twice the cost.
vec4 tap_row(int j) {
    return j == 0 ? u.p1 : j == 1 ? u.p2 : j == 2 ? u.p3 : j == 3 ? u.p4 : j == 4 ? u.p5 : u.p6;
}
float tap_weight(int i) { return tap_row((i - 1) >> 2)[(i - 1) & 3]; }

#ifdef COEFFICIENTS
// x rounded toward zero to a half float, as llvmpipe's half-float targets store it (half
// denormals included; x well inside the half range).
float half_rounded(float x) {
    float a = abs(x);
    float q = exp2(float(max((floatBitsToInt(a) >> 23) - 127, -14) - 10));
    return sign(x) * (floor(a / q) * q);
}
vec4 half_rounded(vec4 v) { return vec4(half_rounded(v.x), half_rounded(v.y), half_rounded(v.z), half_rounded(v.w)); }
#endif

vec4 stack_tap(int i, ivec2 p, int last) {
    return tap_weight(i) * (texelFetch(t_src, ivec2(p.x, min(p.y + i, last)), 0) + texelFetch(t_src, ivec2(p.x, max(p.y - i, 0)), 0));
}

vec4 fs_main(VsOut v) {
    ivec2 p = ivec2(v.position.xy) - ivec2(0, int(u.p0.x));
    int last = textureSize(t_src, 0).y - 1;
    vec4 sum = texelFetch(t_src, p, 0);
#ifdef STACK_TAPS
#define STACK_TAP(i) \
    if (i <= STACK_TAPS) sum += stack_tap(i, p, last);
    STACK_TAP(1) STACK_TAP(2) STACK_TAP(3) STACK_TAP(4) STACK_TAP(5) STACK_TAP(6) STACK_TAP(7) STACK_TAP(8)
    STACK_TAP(9) STACK_TAP(10) STACK_TAP(11) STACK_TAP(12) STACK_TAP(13) STACK_TAP(14) STACK_TAP(15) STACK_TAP(16)
    STACK_TAP(17) STACK_TAP(18) STACK_TAP(19) STACK_TAP(20) STACK_TAP(21) STACK_TAP(22) STACK_TAP(23) STACK_TAP(24)
#else
    for (int i = 1; i <= int(u.size.x); ++i) sum += stack_tap(i, p, last);
#endif
#ifdef COEFFICIENTS
    vec4 m = half_rounded(sum / u.p0.w);
    return vec4(coef(m.rg, u.p0.y), coef(m.ba, u.p0.z));
#else
    return sum / u.p0.w;
#endif
}
