// One axis (p0.xy: one texel along it) of the Gaussian that softens the star points, its taps
// read in pairs by the linear sampler: pair k of p0.z a side weighs p1..p3[k] and is read p4..p6[k]
// texels from the centre, between its two texels where their weights put it; the centre weighs 1
// and all of them p0.w. Read by pixel, so it may be drawn over rectangles.
float pair_weight(int k) { return k < 4 ? u.p1[k] : k < 8 ? u.p2[k - 4] : u.p3[k - 8]; }
float pair_offset(int k) { return k < 4 ? u.p4[k] : k < 8 ? u.p5[k - 4] : u.p6[k - 8]; }

vec4 fs_main(VsOut v) {
    vec2 texel = 1.0 / vec2(textureSize(t_src, 0));
    vec2 at = floor(v.position.xy) + 0.5;
    vec4 sum = texelFetch(t_src, ivec2(at), 0);
    int pairs = int(u.p0.z);
    for (int k = 0; k < pairs; ++k) {
        vec2 d = u.p0.xy * pair_offset(k);
        sum += pair_weight(k) * (textureLod(t_src, (at + d) * texel, 0.0) + textureLod(t_src, (at - d) * texel, 0.0));
    }
    return sum / u.p0.w;
}
