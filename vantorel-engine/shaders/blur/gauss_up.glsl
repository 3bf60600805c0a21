// A reduced blur sampled back bilinearly: the output's uv scaled by p0.xy and moved by p0.zw is the
// reduced target's uv (it covers the output and a margin around it).
vec4 fs_main(VsOut v) {
    return texture(t_src, v.uv * u.p0.xy + u.p0.zw);
}
