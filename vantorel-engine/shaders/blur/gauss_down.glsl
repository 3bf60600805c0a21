// The source averaged over 2 x 2 texels into a target of p0.zw texels. The target's texel i starts
// at source texel 2 i - p0.xy; texels outside the source repeat its edge, so a margin filled this
// way carries the clamped edge down to the reduced levels. PREFILTER(c), when defined in front, is
// applied to every source texel first (a per-pixel pass folded into the first halving).
#ifndef PREFILTER
#define PREFILTER(c) (c)
#endif
vec4 fs_main(VsOut v) {
    ivec2 s = textureSize(t_src, 0);
    ivec2 d = ivec2(u.p0.zw);
    ivec2 o = min(ivec2(v.uv * vec2(d)), d - 1) * 2 - ivec2(u.p0.xy);
    ivec2 i = clamp(o, ivec2(0), s - 1);
    ivec2 j = clamp(o + 1, ivec2(0), s - 1);
    return 0.25 * (PREFILTER(texelFetch(t_src, i, 0)) + PREFILTER(texelFetch(t_src, ivec2(j.x, i.y), 0)) +
                   PREFILTER(texelFetch(t_src, ivec2(i.x, j.y), 0)) + PREFILTER(texelFetch(t_src, j, 0)));
}
