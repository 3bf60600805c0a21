// The background picture (t_src, sRGB-encoded BT.709, p1.xy its size) fitted to cover the frame,
// zoomed by p0.z percent and shifted by p0.xy; linear BT.2020, opaque.
vec4 fs_main(VsOut v) {
    float rp = u.size.x / u.size.y;
    float ri = u.p1.x / max(u.p1.y, 1.0);
    vec2 k = ri > rp ? vec2(rp / ri, 1.0) : vec2(1.0, ri / rp);
    vec2 iu = (v.uv - 0.5) * k + 0.5;
    iu = (iu - 0.5) / (u.p0.z / 100.0) + 0.5 - u.p0.xy / 200.0;
    return vec4(TO2020 * dec3(textureLod(t_src, clamp(iu, 0.0, 1.0), 0.0).rgb), 1.0);
}
