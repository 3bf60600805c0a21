// One clone or heal spot: the disc of radius p1.x pixels at p0.xy copied from p0.zw (moved by
// whole pixels), healed (p1.w) by a robust log-encoded colour correction read on a rim of 40
// directions, feathered (p1.y) and mixed at strength p1.z.
vec3 lg(vec3 x) { return log(enc3(max(x, 0.0)) + 0.08); }

vec3 at_px(vec2 p, vec2 n) { return textureLod(t_src, p / n, 0.0).rgb; }

bool inside(vec2 p, vec2 n) { return all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, n)); }

vec3 median3(vec3 a, vec3 b, vec3 c) { return max(min(a, b), min(max(a, b), c)); }

vec4 fs_main(VsOut v) {
    vec2 n = u.size.xy;
    vec4 s = texelFetch(t_src, ivec2(v.position.xy), 0);
    vec2 tp = u.p0.xy * n;
    vec2 sp = tp + round(u.p0.zw * n - tp);
    float R = u.p1.x;
    vec2 d = v.position.xy - tp;
    float r = length(d);
    vec2 g = sp + d;
    if (r >= R || !inside(g, n)) return s;
    // A whole-pixel offset: the source texel itself.
    vec3 c = texelFetch(t_src, clamp(ivec2(floor(g)), ivec2(0), ivec2(n) - 1), 0).rgb;
    // The rim loops run for healed pixels of the disc only: on a SIMD rasteriser a branch runs
    // for every pixel of a block, while a loop stops once no pixel of the block needs it.
    int rim = u.p1.w > 0.5 && r < R && inside(g, n) ? 40 : 0;
    if (rim > 0) {
        vec3 vk[40];
        float ok[40];
        vec3 sum = vec3(0.0);
        float count = 0.0;
        for (int k = 0; k < rim; ++k) {
            float angle = (float(k) + 0.5) * 2.0 * PI / 40.0;
            vec2 e = vec2(cos(angle), sin(angle));
            ok[k] = inside(tp + e * 1.16 * R, n) && inside(sp + e * 1.16 * R, n) ? 1.0 : 0.0;
            vec3 d0 = lg(at_px(tp + e * R, n)) - lg(at_px(sp + e * R, n));
            vec3 d1 = lg(at_px(tp + e * 1.08 * R, n)) - lg(at_px(sp + e * 1.08 * R, n));
            vec3 d2 = lg(at_px(tp + e * 1.16 * R, n)) - lg(at_px(sp + e * 1.16 * R, n));
            vk[k] = median3(d0, d1, d2);
            sum += ok[k] * vk[k];
            count += ok[k];
        }
        vec3 mean = sum / max(count, 1.0);
        float spread = 0.0;
        for (int k = 0; k < rim; ++k) spread += ok[k] * length(vk[k] - mean);
        float dev = max(1.6 * spread / max(count, 1.0), 0.05);
        float rr = r / R;
        vec2 q = (d / R) * (min(rr, 0.985) / max(rr, 0.00001));
        vec3 corr = vec3(0.0);
        float hsum = 0.0;
        for (int k = 0; k < rim; ++k) {
            float angle = (float(k) + 0.5) * 2.0 * PI / 40.0;
            vec2 e = vec2(cos(angle), sin(angle));
            float far = length(vk[k] - mean) / dev;
            vec2 de = q - e;
            float h = ok[k] / ((dot(de, de) + 0.012) * (1.0 + far * far * far * far));
            corr += h * vk[k];
            hsum += h;
        }
        corr = hsum > 0.0 ? corr / max(hsum, 0.000001) : vec3(0.0);
        c = dec3(max(exp(lg(c) + corr) - 0.08, 0.0));
    }
    float m = (1.0 - smoothstep(1.0 - max(u.p1.y, 0.02), 1.0, r / R)) * u.p1.z;
    return vec4(mix(s.rgb, c, m), s.a);
}
