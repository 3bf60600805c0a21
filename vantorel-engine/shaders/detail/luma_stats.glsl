// The 1 %, 50 % and 99 % points of the encoded luma over a 64 x 48 grid of samples, from a
// 128-bin histogram with a linear step inside the bin, as linear light.
vec4 fs_main(VsOut v) {
    int bins[128];
    for (int b = 0; b < 128; ++b) bins[b] = 0;
    for (int j = 0; j < 48; ++j)
        for (int i = 0; i < 64; ++i) {
            vec2 uv = vec2((float(i) + 0.5) / 64.0, (float(j) + 0.5) / 48.0);
            float l = sat(enc1(luma(max(textureLod(t_src, uv, 0.0).rgb, vec3(0.0)))));
            bins[min(int(floor(l * 128.0)), 127)] += 1;
        }
    vec3 wanted = vec3(0.01, 0.5, 0.99) * 3072.0;
    vec3 points = vec3(0.0, 0.0, 1.0);
    bvec3 found = bvec3(false);
    float count = 0.0;
    for (int b = 0; b < 128; ++b) {
        float here = float(bins[b]);
        float next = count + here;
        for (int k = 0; k < 3; ++k)
            if (!found[k] && next >= wanted[k]) {
                found[k] = true;
                points[k] = (float(b) + (wanted[k] - count) / max(here, 1.0)) / 128.0;
            }
        count = next;
    }
    return vec4(dec1(points.x), dec1(points.y), dec1(points.z), 1.0);
}
