// The subject's mean depth and spread from a 32 x 32 grid of the depth plane (t_src) and the
// subject mask (t_aux1): the confident points (mask >= 0.9) when at least 12, else the loose
// ones (>= 0.35). Writes (mean, max(0.01, 2.56 sd), 0, share of the grid), or (0.5, 0.6, 0, 0)
// for fewer than two points.
vec4 fs_main(VsOut v) {
    vec3 hi = vec3(0.0);
    vec3 lo = vec3(0.0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            vec2 q = (vec2(float(x), float(y)) + 0.5) / 32.0;
            float m = textureLod(t_aux1, q, 0.0).r;
            float d = textureLod(t_src, q, 0.0).r;
            if (m >= 0.9) hi += vec3(1.0, d, d * d);
            if (m >= 0.35) lo += vec3(1.0, d, d * d);
        }
    vec3 s = hi.x >= 12.0 ? hi : lo;
    if (s.x < 2.0) return vec4(0.5, 0.6, 0.0, 0.0);
    float mid = s.y / s.x;
    float sd = sqrt(max(s.z / s.x - mid * mid, 0.0));
    return vec4(mid, max(0.01, 2.56 * sd), 0.0, s.x / 1024.0);
}
