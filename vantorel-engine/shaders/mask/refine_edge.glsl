// Where the guided refinement of the plane (red of t_src) can differ from the plane: 1 in red at a
// texel strictly between 0 and 1 or unlike any of its eight neighbours, else 0. Elsewhere the
// plane is 0 or 1 over a region and refines to that value inside it.
vec4 fs_main(VsOut v) {
    ivec2 last = textureSize(t_src, 0) - 1;
    ivec2 p = ivec2(v.position.xy);
    float c = texelFetch(t_src, p, 0).r;
    bool work = !(c == 0.0 || c == 1.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) work = work || texelFetch(t_src, clamp(p + ivec2(x, y), ivec2(0), last), 0).r != c;
    return vec4(work ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
