// The linear luma with every channel floored at 0.0001, in red, green and blue.
vec4 fs_main(VsOut v) {
    float y = luma(max(texture(t_src, v.uv).rgb, vec3(0.0001)));
    return vec4(vec3(y), 1.0);
}
