// One figure's horizontal warp towards its centre line. t_aux1: the 32 x 1 profile (centre,
// half-width); t_aux2: the blurred hold plane. p0 = (top, bottom, waist line, waist bell width);
// p1 = (neck, neck + 0.6 head, figure strength, waist strength); p2.x = the largest shift.
const float BAND = 0.35;

vec4 prof(int i) { return texelFetch(t_aux1, ivec2(i, 0), 0); }

float rise(float a, float b, float x) {
    float t = sat((x - a) / max(b - a, 1e-6));
    return t * t * (3.0 - 2.0 * t);
}

vec4 fs_main(VsOut v) {
    float fx = v.uv.x;
    float fy = v.uv.y;
    float rows = (fy - u.p0.x) / max(u.p0.y - u.p0.x, 1e-4);
    float r = sat(rows) * 31.0;
    float i = min(floor(r), 30.0);
    float t = r - i;
    vec4 a0 = prof(int(i));
    vec4 a1 = prof(int(i) + 1);
    float c = mix(a0.x, a1.x, t);
    float hw = max(mix(a0.y, a1.y, t), 0.002);
    float d = fx - c;
    float a = abs(d);

    // The figure from the neck down, the waist as a bell, both fading just outside the figure.
    float z = (fy - u.p0.z) / max(u.p0.w, 1e-6);
    float kk = u.p1.z * rise(u.p1.x, u.p1.y, fy) + u.p1.w * exp(-z * z);
    kk *= smoothstep(-0.06, 0.02, rows) * (1.0 - smoothstep(1.0, 1.06, rows));
    float fall = a < hw ? smoothstep(0.0, 1.0, a / hw) * 0.35 + 0.65 * a / hw
                        : 1.0 - smoothstep(0.0, 1.0, (a - hw) / (BAND * hw));
    float m = clamp(kk * hw, -u.p2.x, u.p2.x) * fall * smoothstep(0.06, 0.5, textureLod(t_aux2, v.uv, 0.0).r);
    if (abs(m) * u.size.x < 0.02) return textureLod(t_src, v.uv, 0.0);
    return cubic(t_src, vec2(fx + sign(d) * m, fy));
}
