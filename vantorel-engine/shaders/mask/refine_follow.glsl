// Guided refinement, last pass: the window means of a and b (t_aux1) applied to the guide's
// encoded luma (t_src), both of the output's size (the means as MEANS_AT reads them), clamped to 0..1.
#ifndef MEANS_AT
#define MEANS_AT(t, p) texelFetch(t, p, 0)
#endif
vec4 fs_main(VsOut v) {
    ivec2 p = ivec2(v.position.xy);
    float i = enc1(luma(max(texelFetch(t_src, p, 0).rgb, vec3(0.0))));
    vec2 ab = MEANS_AT(t_aux1, p).rg;
    float q = sat(ab.x * i + ab.y);
    return vec4(q, q, q, 1.0);
}
