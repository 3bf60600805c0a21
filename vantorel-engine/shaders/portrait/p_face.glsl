// One face's retouch inside the circle of radius p1.z F around its centre (the picture as it is
// outside), texel for texel on a target of the picture's size: the slim and eye
// warps, then light, dark circles, eyes and mouth on the regions of its polygon model.
// The points block (ring points, then irises, eye circles and cheek points, relative to the
// centre in units of F, then the rings' bounding boxes); t_aux2: the encoded, blurred picture for
// the dark circles; t_aux3: the slim hold plane. p0 = (centre, F, H); p1 = (eye-line axis, 1.25);
// p2 = (light, slim, eyeWhiten, eyeSize); p3 = (iris, darkCircles, redEye, lips); p4.x = teeth.

layout(std140, binding = 1) uniform FacePoints {
    vec4 rows[157];
} points;

vec2 pt(int i) { return u.p0.xy + points.rows[i].xy * u.p0.z; }
vec3 one(int i) {
    vec4 t = points.rows[144 + i];
    return vec3(u.p0.xy + t.xy * u.p0.z, t.z * u.p0.z);
}

// Signed distance in pixels to the closed polygon of `count` points from texel `first`, negative
// inside (even-odd crossings).
float ring(vec2 p, int first, int count) {
    float best = 1e30;
    float sgn = 1.0;
    vec2 b = pt(first + count - 1);
    for (int k = 0; k < count; ++k) {
        vec2 a = pt(first + k);
        vec2 e = b - a;
        vec2 w = p - a;
        vec2 n = w - e * clamp(dot(w, e) / max(dot(e, e), 1e-12), 0.0, 1.0);
        best = min(best, dot(n, n));
        bvec3 c = bvec3(p.y >= a.y, p.y < b.y, e.x * w.y > e.y * w.x);
        if (all(c) || all(not(c))) sgn = -sgn;
        b = a;
    }
    return sgn * sqrt(best);
}

// The ring's signed distance where p lies within `reach` of the bounding box of ring `k` (its
// first point and count); farther out the distance to the box, a lower bound of the ring's own,
// which each use below treats as it would the ring's own distance beyond its reach.
float ring_near(vec2 p, int k, int first, int count, float reach) {
    vec4 b = points.rows[150 + k];
    vec2 lo = u.p0.xy + b.xy * u.p0.z;
    vec2 hi = u.p0.xy + b.zw * u.p0.z;
    float outside = length(max(max(lo - p, p - hi), vec2(0.0)));
    return outside > reach ? outside : ring(p, first, count);
}

// A smoothstep that also runs downhill (a > b).
float ss(float a, float b, float x) {
    float t = sat((x - a) / (b - a));
    return t * t * (3.0 - 2.0 * t);
}

vec2 grow(vec2 q, vec3 e) {
    vec2 d = q - e.xy;
    float t = dot(d, d) / (e.z * e.z);
    if (t < 1.0) q -= d * u.p2.w * 0.24 * (1.0 - t) * (1.0 - t);
    return q;
}

vec2 source_of(vec2 p, vec2 uv) {
    vec2 q = p;
    if (u.p2.y != 0.0) {
        float hold = ss(0.02, 0.5, textureLod(t_aux3, uv, 0.0).r);
        vec2 ax = u.p1.xy;
        vec2 d = p - u.p0.xy;
        float hw = u.p0.z * 0.5;
        float x = dot(d, ax) / hw;
        float y = dot(d, vec2(-ax.y, ax.x)) / (u.p0.w * 0.5);
        float a = abs(x);
        float wt = ss(-0.45, 0.4, y) * (1.0 - ss(0.95, 1.7, y));
        float edge = mix(1.0, 0.5, ss(0.1, 1.0, y));
        q = p + ax * sign(x) * hw * 0.11 * u.p2.y * wt * hold * ss(0.0, edge, a) * (1.0 - ss(edge, edge + 0.85, a));
    }
    if (u.p2.w != 0.0) {
        q = grow(q, one(2));
        q = grow(q, one(3));
    }
    return q;
}

vec3 lift(vec3 col, float n) { return scale_luma(col, dec1(max(n, 0.0))); }

vec4 fs_main(VsOut v) {
    // By pixel, not by the triangle's uv: the pass may be drawn over the circle's box alone.
    vec2 p = v.position.xy;
    vec2 uv = p * u.size.zw;
    vec2 c0 = u.p0.xy;
    float F = u.p0.z;
    vec4 here = texelFetch(t_src, ivec2(p), 0);
    if (length(p - c0) > F * u.p1.z) return here;

    vec2 q = source_of(p, uv);
    vec2 dq = q - p;
    vec4 s = dot(dq, dq) > 1e-6 ? cubic(t_src, q * u.size.zw) : here;
    vec3 col = max(s.rgb, vec3(0.0));
    vec3 k = s.rgb - col;
    float soft = max(0.006 * F, 1.0);
    bool eyes = u.p2.z + u.p3.x + u.p3.z > 0.0;
    float eA = 1e30;
    float eB = 1e30;
    if (u.p3.y > 0.0 || eyes) {
        float reach = max(0.016 * F, 2.0 * soft);
        eA = ring_near(q, 1, 36, 16, reach);
        eB = ring_near(q, 2, 52, 16, reach);
    }
    float e = min(eA, eB);

    if (u.p2.x > 0.0) {
        float m = ss(0.05 * F, -0.16 * F, ring_near(q, 0, 0, 36, 0.05 * F)) * u.p2.x;
        float l = enc1(luma(col));
        if (m > 0.0) col = lift(col, l + m * 0.8 * l * max(1.0 - l, 0.0) * (1.0 - 0.35 * l));
    }

    if (u.p3.y > 0.0) {
        float dA = ring_near(q, 5, 108, 18, 0.06 * F);
        float dB = ring_near(q, 6, 126, 18, 0.06 * F);
        float m = ss(0.06 * F, -0.005 * F, min(dA, dB)) * ss(0.002 * F, 0.016 * F, e) * u.p3.y;
        if (m > 0.0) {
            vec3 cheek = one(dA < dB ? 4 : 5);
            vec3 rc = textureLod(t_aux2, cheek.xy * u.size.zw, 0.0).rgb;
            vec3 bc = textureLod(t_aux2, q * u.size.zw, 0.0).rgb;
            float g = clamp(luma(rc) - luma(bc), 0.0, 0.25);
            float l = enc1(luma(col));
            col = lift(col, l + g * 0.85 * m);
            vec3 L = to_lab(col);
            vec3 R = to_lab(dec3(rc));
            vec3 B = to_lab(dec3(bc));
            L.yz += (R.yz * L.x / max(R.x, 0.01) - B.yz * L.x / max(B.x, 0.01)) * 0.6 * m * ss(0.0, 0.05, g);
            col = from_lab(L);
        }
    }

    if (e < 2.0 * soft && eyes) {
        vec3 I = one(eA < eB ? 0 : 1);
        vec2 d = (q - I.xy) / I.z;
        float r = length(d);
        float inside = ss(0.0, -soft, e);
        float g = max(1.0 / I.z, 0.05);
        float l = enc1(luma(col));
        if (u.p3.z > 0.0) {
            // Red to magenta in the pupil; a brown or hazel iris is more green than blue and stays.
            float kr = (col.r - max(col.g, col.b)) / (col.r + 0.004);
            float m = ss(0.18, 0.38, kr) * (1.0 - ss(0.08, 0.2, (col.g - col.b) / (col.r + 0.004))) *
                      (1.0 - ss(0.6, 0.85, r)) * ss(0.0, 0.02, col.r) * u.p3.z * ss(soft, -soft, e);
            col = mix(col, vec3(min(col.g, col.b) * 0.7 + 0.004), m);
        }
        float white = inside * ss(1.0, 1.14, r + g) * ss(0.24, 0.45, l) * u.p2.z;
        if (white > 0.0) {
            vec3 L = to_lab(col);
            L.x += white * 0.14 * L.x * max(1.05 - L.x, 0.0) * 2.2;
            L.yz *= 1.0 - 0.72 * white;
            col = from_lab(L);
        }
        float iris = inside * (1.0 - ss(0.86 - g, 1.02, r)) * ss(0.34, 0.55, r) * (1.0 - ss(0.55, 0.75, l)) * u.p3.x;
        iris *= 0.75 + 0.5 * sat(0.8 * d.y + 0.4);
        if (iris > 0.0) {
            // Chroma rises by up to 30 % but not above 0.12.
            vec3 L = to_lab(col);
            float c = length(L.yz);
            L.x *= 1.0 + 0.24 * iris;
            L.yz *= min(1.0 + 0.3 * iris, max(c, 0.12) / max(c, 1e-4));
            col = from_lab(L);
        }
    }

    if (u.p3.w + u.p4.x > 0.0) {
        float inner = ring_near(q, 4, 88, 20, 0.7 * soft);
        // Inside the outer lip line, outside the inner mouth.
        float lips = u.p3.w > 0.0 ? ss(0.6 * soft, -1.6 * soft, ring_near(q, 3, 68, 20, 0.6 * soft)) * ss(-0.5 * soft, 0.7 * soft, inner) * u.p3.w : 0.0;
        if (lips > 0.0) {
            vec3 L = to_lab(col);
            float C = length(L.yz);
            vec2 hd = C > 1e-4 ? L.yz / C : vec2(1.0, 0.0);
            hd = normalize(mix(hd, vec2(0.94, 0.34), 0.35 * lips));
            col = from_lab(vec3(L.x * (1.0 - 0.06 * lips), hd * (C * (1.0 + 0.3 * lips) + 0.015 * lips)));
        }
        if (u.p4.x > 0.0) {
            // Inside the mouth, light, not red.
            vec3 L = to_lab(col);
            float m = ss(0.3 * soft, -0.8 * soft, inner) * ss(0.38, 0.55, L.x) * (1.0 - ss(0.055, 0.095, L.y)) * u.p4.x;
            if (m > 0.0) col = from_lab(vec3(L.x + m * 0.3 * L.x * max(1.0 - L.x, 0.0), L.y * (1.0 - 0.4 * m), L.z * (1.0 - 0.75 * m)));
        }
    }
    return vec4(col + k, s.a);
}
