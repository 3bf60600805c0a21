// The source's texel at the pixel's own place: a target of the source's size brought up to date
// over the rectangles a pass draws.
vec4 fs_main(VsOut v) { return texelFetch(t_src, ivec2(v.position.xy), 0); }
