// The input sampled at uv: bilinear, clamped to the edge, so a target of another size resamples.
vec4 fs_main(VsOut v) {
    return texture(t_src, v.uv);
}
