// The sky tool's statistics (t_aux2, 4 x 1): 0 old sky colour and horizon row, 1 new sky colour
// and water line, 2 relight ratio, 3 haze colour.
vec4 st(int i) { return textureLod(t_aux2, vec2((float(i) + 0.5) / 4.0, 0.5), 0.0); }
