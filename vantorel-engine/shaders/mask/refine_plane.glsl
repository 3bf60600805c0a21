// The plane's red (t_src) at each pixel's place over u.size, in red, green and blue: the guided
// refinement where the plane is 0 or 1 all around.
vec4 fs_main(VsOut v) {
    float p = texture(t_src, v.position.xy * u.size.zw).r;
    return vec4(p, p, p, 1.0);
}
