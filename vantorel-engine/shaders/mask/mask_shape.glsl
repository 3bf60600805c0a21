// One mask node's shape as (v, v, v, 1). p1.x: 0 linear, 1 radial, 2 luminance range, 3 colour
// range, 4 depth range (red of t_aux1), 5 plane (red of t_aux1). t_src is the reference picture.
vec4 fs_main(VsOut v) {
    int kind = int(round(u.p1.x));
    vec2 uv = v.uv;
    float m = 0.0;
    if (kind == 0) {
        // p0: from, to; smooth fall from 1 at `from` to 0 at `to`.
        vec2 a = u.p0.xy;
        vec2 ab = u.p0.zw - a;
        float t = sat(dot(uv - a, ab) / max(dot(ab, ab), 0.00001));
        m = 1.0 - (3.0 * t * t - 2.0 * t * t * t);
    } else if (kind == 1) {
        // p0: centre, radii; p1.y angle in radians, p1.z feather.
        vec2 d = uv - u.p0.xy;
        float c = cos(-u.p1.y);
        float s = sin(-u.p1.y);
        vec2 r = vec2(d.x * c - d.y * s, d.x * s + d.y * c) / u.p0.zw;
        m = 1.0 - smoothstep(max(0.0, 1.0 - u.p1.z), 1.0, length(r));
    } else if (kind == 2) {
        // p0: low, high, softness, on the sRGB-encoded luma.
        vec3 c = texture(t_src, uv).rgb;
        float l = enc1(luma(max(c, vec3(0.0))));
        float s = u.p0.z;
        m = smoothstep(u.p0.x - s, u.p0.x + s, l) * (1.0 - smoothstep(u.p0.y - s, u.p0.y + s, l));
    } else if (kind == 3) {
        // p0: colour and range, p1.y softness; Oklab distance.
        vec3 c = texture(t_src, uv).rgb;
        float dist = distance(to_lab(max(c, vec3(0.0))), to_lab(u.p0.rgb));
        m = 1.0 - smoothstep(0.4 * u.p0.w, 0.4 * u.p0.w + 0.35 * u.p1.y + 0.01, dist);
    } else if (kind == 4) {
        // p0: near, far, softness, on the depth plane.
        float d = texture(t_aux1, uv).r;
        float s = u.p0.z;
        m = smoothstep(u.p0.x - s, u.p0.x + s, d) * (1.0 - smoothstep(u.p0.y - s, u.p0.y + s, d));
    } else if (kind == 5) {
        m = texture(t_aux1, uv).r;
    }
    return vec4(m, m, m, 1.0);
}
