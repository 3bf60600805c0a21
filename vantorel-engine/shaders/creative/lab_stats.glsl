// Oklab mean (x = 0) or standard deviation (x = 1) over a 32 x 32 grid of cell centres; p0.x:
// the source holds sRGB-encoded BT.709 values.
vec4 fs_main(VsOut v) {
    vec3 sum = vec3(0.0);
    vec3 squares = vec3(0.0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            vec3 c = textureLod(t_src, (vec2(x, y) + 0.5) / 32.0, 0.0).rgb;
            if (u.p0.x > 0.5) c = TO2020 * dec3(c);
            vec3 lab = to_lab(max(c, 0.0));
            sum += lab;
            squares += lab * lab;
        }
    vec3 mean = sum / 1024.0;
    if (v.position.x < 1.0) return vec4(mean, 1.0);
    return vec4(sqrt(max(squares / 1024.0 - mean * mean, 0.0)), 1.0);
}
