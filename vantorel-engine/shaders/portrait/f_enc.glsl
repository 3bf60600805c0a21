// The picture sRGB-encoded, negatives cut, alpha 1: the dark-circle tool's source before its blur.
// Texel for texel (the target has the picture's size), so it may be drawn over a rectangle.
vec4 fs_main(VsOut v) { return vec4(enc3(max(texelFetch(t_src, ivec2(v.position.xy), 0).rgb, vec3(0.0))), 1.0); }
