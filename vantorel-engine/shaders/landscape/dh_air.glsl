// Airlight on a 1 x 1 target: the mean colour of the samples whose dark channel lies near the
// largest, with 35 % of its chroma.
vec4 fs_main(VsOut v) {
    float mx = 0.0;
    for (int j = 0; j < 48; ++j)
        for (int i = 0; i < 64; ++i) {
            vec3 c = max(textureLod(t_src, vec2((float(i) + 0.5) / 64.0, (float(j) + 0.5) / 48.0), 0.0).rgb, vec3(0.0));
            mx = max(mx, min(c.r, min(c.g, c.b)));
        }
    vec3 sum = vec3(0.0);
    float n = 0.0;
    for (int j = 0; j < 48; ++j)
        for (int i = 0; i < 64; ++i) {
            vec3 c = max(textureLod(t_src, vec2((float(i) + 0.5) / 64.0, (float(j) + 0.5) / 48.0), 0.0).rgb, vec3(0.0));
            if (min(c.r, min(c.g, c.b)) >= 0.97 * mx - 0.005) {
                sum += min(c, vec3(1.0));
                n += 1.0;
            }
        }
    vec3 a0 = max(sum / max(n, 1.0), vec3(0.05));
    float y = luma(a0);
    return vec4(vec3(y) + 0.35 * (a0 - vec3(y)), 1.0);
}
