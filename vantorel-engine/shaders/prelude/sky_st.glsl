// The sky tool's statistics (t_aux2, 4 x 1): 0 old sky colour and horizon row, 1 new sky colour
// and water line, 2 relight ratio, 3 haze colour. Fetched as texels: the linear sample at a
// texel's centre, which weighs its neighbours by 0, at a fraction of the cost.
vec4 st(int i) { return texelFetch(t_aux2, ivec2(i, 0), 0); }
