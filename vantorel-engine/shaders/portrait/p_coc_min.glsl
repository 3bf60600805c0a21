// The least red of t_src (a circle of confusion, a subject cover) within p0.x texels of this one along the axis
// (p0.y, p0.z), the edges clamped as the sampler clamps them.
vec4 fs_main(VsOut v) {
    ivec2 size = textureSize(t_src, 0);
    ivec2 at = ivec2(v.uv * vec2(size));
    ivec2 axis = ivec2(u.p0.yz);
    int k = int(u.p0.x);
    float m = texelFetch(t_src, at, 0).r;
    for (int j = 1; j <= k; ++j) {
        m = min(m, texelFetch(t_src, clamp(at - j * axis, ivec2(0), size - 1), 0).r);
        m = min(m, texelFetch(t_src, clamp(at + j * axis, ivec2(0), size - 1), 0).r);
    }
    return vec4(m, 0.0, 0.0, 1.0);
}
