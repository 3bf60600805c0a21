// vs_main: one triangle over the whole target; uv (0, 0) is the top-left corner. Joined after the
// version line, with `void main() { triangle(); }` or a stage of its own that calls triangle().
layout(location = 0) out vec2 vs_uv;

void triangle() {
    int i = gl_VertexID;
    float x = float((i << 1) & 2);
    float y = float(i & 2);
    vs_uv = vec2(x, 1.0 - y);
    gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
