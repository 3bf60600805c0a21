// The largest red value (with flags.x set, the largest of red, green and blue) of the 16 x 16
// block of t_src that this texel stands for (cut at the source's edge), in red.
vec4 fs_main(VsOut v) {
    ivec2 n = textureSize(t_src, 0);
    ivec2 o = ivec2(v.position.xy) * 16;
    ivec2 end = min(o + 16, n);
    bool colour = u.flags.x > 0.5;
    float m = 0.0;
    for (int y = o.y; y < end.y; ++y)
        for (int x = o.x; x < end.x; ++x) {
            vec3 c = texelFetch(t_src, ivec2(x, y), 0).rgb;
            m = max(m, colour ? max(c.r, max(c.g, c.b)) : c.r);
        }
    return vec4(m, 0.0, 0.0, 1.0);
}
