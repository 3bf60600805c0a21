// The horizon on a 1 x 1 target: the row above which the sky plane (t_src, when u.flags.z) lies
// almost whole; 0.5 without the plane.
vec4 fs_main(VsOut v) {
    float h = u.flags.z > 0.5 ? edge_row(t_src, 0.995, 1.0) : 0.5;
    return vec4(h);
}
