// One axis of a Gaussian blur: p0.xy one texel along the axis in uv, p0.z sigma in texels. At most
// 24 taps a side; past that the taps spread to reach ceil(2.4 sigma) and the linear sampler fills
// between them.
vec4 fs_main(VsOut v) {
    float s = max(u.p0.z, 0.5);
    float rf = ceil(2.4 * s);
    int r = int(min(rf, 24.0));
    float stride = rf / float(r);
    vec4 sum = texture(t_src, v.uv);
    float weight = 1.0;
    for (int i = 1; i <= r; ++i) {
        float d = float(i) * stride;
        float k = exp(-0.5 * d * d / (s * s));
        vec2 offset = d * u.p0.xy;
        sum += k * (texture(t_src, v.uv + offset) + texture(t_src, v.uv - offset));
        weight += 2.0 * k;
    }
    return sum / weight;
}
