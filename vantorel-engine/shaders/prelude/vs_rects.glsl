#version 450 core

// vs_rects: two triangles over each rectangle of `rects.r[1 + i]` (x, y, width, height in pixels
// of a target of rects.r[0].xy), i = gl_VertexID / 6; uv runs over each rectangle as vs_main's
// over the whole target.
layout(std140, binding = 1) uniform Rects {
    vec4 r[1024];
} rects;
layout(location = 0) out vec2 vs_uv;

const vec2 kCorner[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                vec2(0.0, 1.0));

void main() {
    vec2 c = kCorner[gl_VertexID % 6];
    vec4 r = rects.r[1 + gl_VertexID / 6];
    vec2 p = (r.xy + c * r.zw) / rects.r[0].xy;
    vs_uv = c;
    // Clip y = +1 is row 0 of the target.
    gl_Position = vec4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
}
