// Two rows of the source in one texel: row y's rg in rg and row y + p0.x's rg in ba, each texel
// through PREFILTER(c) when that is defined in front (the guided filter's inputs made from the
// picture). With p0.x = 0, each texel's own pair twice.
#ifndef PREFILTER
#define PREFILTER(c) (c)
#endif
vec4 fs_main(VsOut v) {
    ivec2 p = ivec2(v.position.xy);
    vec4 a = PREFILTER(texelFetch(t_src, p, 0));
    vec4 b = PREFILTER(texelFetch(t_src, p + ivec2(0, int(u.p0.x)), 0));
    return vec4(a.rg, b.rg);
}
