// The input sampled at uv: bilinear, clamped to the edge, so a target of another size resamples.
// Where uv falls on a texel centre (a target of the input's size) the texel itself, since uv is
// not exact for sides that are not powers of two and the filter would mix in a trace of its
// neighbour.
vec4 fs_main(VsOut v) {
    ivec2 n = textureSize(t_src, 0);
    vec2 p = v.uv * vec2(n) - 0.5;
    vec2 q = round(p);
    if (all(lessThan(abs(p - q), vec2(1e-3)))) return texelFetch(t_src, clamp(ivec2(q), ivec2(0), n - 1), 0);
    return texture(t_src, v.uv);
}
