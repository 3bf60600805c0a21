// One axis of a 9 x 9 local range of the encoded luma: 9 taps p0.xy apart in uv. The first axis
// (p0.z = 1) reads the picture and writes (min, max); the second reads that and keeps the minimum
// of red and the maximum of green.
#define RANGE_STEP u.p0.xy
#define RANGE_FIRST u.p0.z

vec4 fs_main(VsOut v) {
    bool first = RANGE_FIRST > 0.5;
    float lo = 1e30;
    float hi = -1e30;
    for (int i = -4; i <= 4; ++i) {
        vec4 t = textureLod(t_src, v.uv + float(i) * RANGE_STEP, 0.0);
        float a = first ? enc1(luma(max(t.rgb, vec3(0.0)))) : t.r;
        float b = first ? a : t.g;
        lo = min(lo, a);
        hi = max(hi, b);
    }
    return vec4(lo, hi, 0.0, 1.0);
}
