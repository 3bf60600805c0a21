// Each rim direction of a span of clone_rim's table (t_src) with its weight for every pixel of the
// disc: the difference (rgb) and ok / (1 + far^4), far its distance from the mean of the directions
// inside in deviations.
vec4 fs_main(VsOut v) {
    ivec2 at = ivec2(v.position.xy);
    int first = at.x - at.x % 64;
    if (at.x - first >= 40) return vec4(0.0);
    vec3 sum = vec3(0.0);
    float count = 0.0;
    for (int k = 0; k < 40; ++k) {
        vec4 d = texelFetch(t_src, ivec2(first + k, at.y), 0);
        sum += d.a * d.rgb;
        count += d.a;
    }
    vec3 mean = sum / max(count, 1.0);
    float spread = 0.0;
    for (int k = 0; k < 40; ++k) {
        vec4 d = texelFetch(t_src, ivec2(first + k, at.y), 0);
        spread += d.a * length(d.rgb - mean);
    }
    float deviation = max(1.6 * spread / max(count, 1.0), 0.05);
    vec4 vk = texelFetch(t_src, at, 0);
    float far = length(vk.rgb - mean) / deviation;
    return vec4(vk.rgb, vk.a / (1.0 + far * far * far * far));
}
