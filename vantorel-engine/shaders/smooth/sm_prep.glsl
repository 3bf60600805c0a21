// The guided filter's inputs: encoded luma and its square.
vec4 fs_main(VsOut v) {
    float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
    return vec4(l, l * l, 0.0, 1.0);
}
