// The colours around clipped areas, weighted away from clipping: (rgb k, k).
vec4 light_wide(vec4 s) {
    vec3 c = s.rgb;
    float k = 1.0 - smoothstep(0.55, 0.75, max(c.r, max(c.g, c.b)));
    return vec4(max(c, vec3(0.0)) * k, k);
}
#ifndef PREFILTER
vec4 fs_main(VsOut v) { return light_wide(texture(t_src, v.uv)); }
#endif
