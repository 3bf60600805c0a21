// Weights of one sky colour estimate, premultiplied (t_src the picture, t_aux1 the sky plane,
// t_aux2 the previous estimate, encoded). Mode u.p4.x: sure non-sky that differs from the
// estimate; u.p4.y: sure sky, pixels lighter than the estimate (clouds, glare) barely counted;
// else sure sky.
vec4 fs_main(VsOut v) {
    vec3 q = enc3(max(texture(t_src, v.uv).rgb, vec3(0.0)));
    float mm = texture(t_aux1, v.uv).r;
    vec3 b = texture(t_aux2, v.uv).rgb;
    float w = smoothstep(0.75, 0.97, mm);
    if (u.p4.x > 0.5) {
        w = (1.0 - smoothstep(0.04, 0.35, mm)) * (0.02 + smoothstep(0.08, 0.28, length(q - b)));
    } else if (u.p4.y > 0.5) {
        w = w * (0.01 + smoothstep(-0.07, -0.015, luma(b) - luma(q)));
    }
    return vec4(q * w, w);
}
