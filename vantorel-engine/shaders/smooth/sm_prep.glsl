// The guided filter's inputs: encoded luma and its square.
vec4 sm_prep(vec4 s) {
    float l = enc1(luma(max(s.rgb, vec3(0.0))));
    return vec4(l, l * l, 0.0, 1.0);
}
#ifndef PREFILTER
vec4 fs_main(VsOut v) { return sm_prep(texture(t_src, v.uv)); }
#endif
