// Studio light: the photo (t_src) shaded with the normals (t_aux1) by setup p0.z (soft, rim,
// split, top, two colour) in the light colours p1.rgb and p2.rgb from direction p3.xy, through
// the pattern p0.w, by amount p0.x; the surroundings (subject t_aux3 when flags.z, their colour
// estimate t_aux2) darkened by p0.y.
float wrap_light(vec3 n, vec3 l, float w) { return max((dot(n, normalize(l)) + w) / (1.0 + w), 0.0); }

float gobo(float k, vec2 uv, vec2 dir) {
    vec2 p = (uv - 0.5) * u.size.xy / max(u.size.x, u.size.y);
    vec2 r = vec2(dir.y * p.x + dir.x * p.y, dir.y * p.y - dir.x * p.x);
    if (k < 1.5) {
        vec2 q = abs(fract(r * vec2(2.2, 1.6) + 0.5) - 0.5);
        float bar = min(smoothstep(0.03, 0.054, q.x), smoothstep(0.03, 0.054, q.y));
        return bar * (1.0 - smoothstep(0.45, 0.62, abs(r.x + 0.05))) * (1.0 - smoothstep(0.38, 0.55, abs(r.y)));
    }
    if (k < 2.5) {
        float q = fract(14.0 * r.y);
        return smoothstep(0.25, 0.418, q) * (1.0 - smoothstep(0.75, 0.918, q));
    }
    return smoothstep(0.42, 0.58, fbm2(7.0 * r + 3.1) + 0.15 * fbm2(21.0 * r));
}

vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec3 s0 = s.rgb;
    bool has = u.flags.z > 0.5;
    vec2 dir = u.p3.xy;
    vec2 mg = 0.03 * max(u.size.x, u.size.y) / u.size.xy;
    vec3 n = normalize(textureLod(t_aux1, clamp(v.uv, mg, 1.0 - mg), 0.0).xyz);
    float a = has ? sat(textureLod(t_aux3, v.uv, 0.0).r) : 1.0;
    vec4 e = textureLod(t_aux2, v.uv, 0.0);
    vec3 B = e.rgb;
    bool rim = false;
    if (has) {
        vec3 diff = abs(enc3(max(s.rgb, vec3(0.0))) - enc3(max(B, vec3(0.0))));
        float close = 1.0 - smoothstep(0.03, 0.1, length(diff));
        a *= 1.0 - close * smoothstep(0.25, 0.55, e.a);
        rim = a > 0.02 && a < 0.98;
        if (rim)
            s.rgb = mix(s.rgb, clamp((s.rgb - (1.0 - a) * B) / max(a, 0.5), vec3(0.0), max(s.rgb, B) * 1.2 + 0.02),
                        smoothstep(0.35, 0.7, a));
    }
    float l = luma(max(s.rgb, vec3(0.0)));
    float side = dir.x < 0.0 ? -1.0 : 1.0;
    float edge = 1.0 - n.z;
    float toward = dot(n.xy, dir);
    vec3 A = u.p1.rgb;
    vec3 Bc = u.p2.rgb;
    vec3 k = vec3(1.0);
    vec3 add = vec3(0.0);
    float setup = floor(u.p0.z + 0.5);
    if (setup < 0.5) {
        float d = wrap_light(n, vec3(0.85 * dir, 0.55), 0.45);
        k = A * (0.42 + 1.05 * d * d);
    } else if (setup < 1.5) {
        float na = textureLod(t_aux1, v.uv, 0.0).a;
        float r = smoothstep(0.12, 0.75, toward) * smoothstep(0.03, 0.45, edge) * (1.0 - smoothstep(0.6, 0.96, na));
        k = vec3(0.62 + 0.1 * wrap_light(n, vec3(0.0, 0.0, 1.0), 0.2));
        vec3 own = mix(vec3(1.0), clamp(max(s.rgb, vec3(0.0)) / max(l, 0.01), vec3(0.0), vec3(3.0)),
                       0.45 * smoothstep(0.0, 0.08, l));
        add = A * own * r * (0.1 + 3.6 * l / (1.0 + 1.2 * l));
    } else if (setup < 2.5) {
        float d = smoothstep(-0.12, 0.55, dot(n, normalize(vec3(side, 0.35 * dir.y, 0.12))));
        k = mix(vec3(0.17), 1.35 * A, d);
    } else if (setup < 3.5) {
        float d = wrap_light(n, vec3(0.35 * dir.x, -1.0, 0.5), 0.25);
        k = A * (0.30 + 1.5 * d * d);
    } else {
        float d = wrap_light(n, vec3(dir, 0.2), 0.15);
        d *= d;
        float f = wrap_light(n, vec3(-dir, 0.2), 0.15);
        f *= f;
        vec3 ga = max(mix(vec3(1.0), A, 1.6), vec3(0.0));
        vec3 gb = max(mix(vec3(1.0), Bc, 1.6), vec3(0.0));
        float inner = smoothstep(0.65, 0.95, a);
        k = 0.1 + 1.5 * ga * d + 0.45 * gb * f;
        add = (1.1 * gb * f * l * inner + 0.12 * ga * d * l) / (1.0 + 0.5 * l);
    }
    vec3 lit = s.rgb * k + add;
    lit = lit / (1.0 + 0.6 * max(luma(lit) - max(l, 0.85), 0.0));
    float gk = floor(u.p0.w + 0.5);
    float gp = gk > 0.5 ? mix(0.35, 1.0, gobo(gk, v.uv, dir)) : 1.0;
    lit *= gp;
    float back = u.p0.y;
    float dk = mix(1.0, 0.05, sat(1.1 * back) * (0.75 + 0.25 * back)) * mix(1.0, gp, u.p0.x);
    vec3 c = mix(s.rgb, lit, u.p0.x);
    if (!has) return vec4(c, s.a);
    if (rim) return vec4(mix(s0 * dk, c * a + (1.0 - a) * B * dk, smoothstep(0.35, 0.7, a)), s.a);
    return vec4(mix(s0 * dk, c, a), s.a);
}
