// Each rim direction of a row of clone_rim's table (t_src) with its weight for every pixel of the
// disc: the difference (rgb) and ok / (1 + far^4), far its distance from the mean in deviations.
vec4 fs_main(VsOut v) {
    ivec2 at = ivec2(v.position.xy);
    vec4 vk = texelFetch(t_src, at, 0);
    vec4 stats = texelFetch(t_src, ivec2(40, at.y), 0);
    float far = length(vk.rgb - stats.rgb) / stats.a;
    return vec4(vk.rgb, vk.a / (1.0 + far * far * far * far));
}
