// The fine bands: finest (picture less t_aux1) and grain (t_aux1 less t_aux2), damped off lines
// by smoothing, kept by texture; spots (t_aux3.r) lose their grain and clamp their finest band.
// Read by pixel (p1.xy the target's texel in uv), so it may be drawn over rectangles.
vec4 fs_main(VsOut v) {
    vec2 uv = v.position.xy * u.p1.xy;
    float s = u.p0.x;
    float x = u.p0.y;
    vec3 ec = enc3(max(textureLod(t_src, uv, 0.0).rgb, vec3(0.0)));
    vec3 f1 = textureLod(t_aux1, uv, 0.0).rgb;
    vec3 f2 = textureLod(t_aux2, uv, 0.0).rgb;
    float spot = textureLod(t_aux3, uv, 0.0).r;
    vec3 high = ec - f1;
    vec3 grain = f1 - f2;
    float line = smoothstep(0.06, 0.14, abs(luma(high + grain)));
    float keep = mix(1.0, mix(0.35 + 0.65 * x, 1.0, line), s);
    high *= keep;
    grain *= mix(keep, 1.0, 0.35);
    high = mix(high, clamp(high, -0.02, 0.02), spot);
    grain *= 1.0 - spot;
    return vec4(high + grain, 1.0);
}
