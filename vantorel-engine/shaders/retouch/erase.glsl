// An erase patch (t_aux1, coverage in alpha) placed on the photo rectangle PATCH through the
// render's geometry, shifted in log-encoded colour by how the picture now differs from the patch's
// stored surroundings, measured by a march outward in 12 directions.
vec2 patch_at(vec2 o) { return (geo_map(o, GEO0, GEO1, GEO2, GEO3) - PATCH.xy) / PATCH.zw; }

vec3 lgc(vec3 x) { return log(enc3(max(x, 0.0)) + 0.08); }

bool inside(vec2 p) { return all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0))); }

vec4 fs_main(VsOut v) {
    vec4 s = texelFetch(t_src, ivec2(v.position.xy), 0);
    if (!HAS_AUX1 || PATCH.z <= 0.0 || PATCH.w <= 0.0) return s;
    vec2 g = patch_at(v.uv);
    if (!inside(g)) return s;
    vec4 f = textureLod(t_aux1, g, 0.0);
    if (f.a <= 0.0) return s;
    // One full-size photo pixel, so previews sample the same spots.
    vec2 px = u.size.zw * max(PIXEL_SCALE, 0.0001);
    vec3 q = vec3(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 12; ++k) {
        float angle = float(k) * PI / 6.0;
        vec2 dir = vec2(cos(angle), sin(angle)) * px;
        float r = 2.0;
        for (int i = 0; i < 28; ++i) {
            vec2 ou = v.uv + dir * r;
            if (!inside(ou)) break;
            vec2 p = patch_at(ou);
            if (!inside(p)) break;
            vec4 o = textureLod(t_aux1, p, 0.0);
            if (o.a < 0.002) {
                vec3 now = textureLod(t_src, ou, 0.0).rgb;
                q += (lgc(now) - lgc(o.rgb)) / r;
                wsum += 1.0 / r;
                break;
            }
            r *= 1.5;
        }
    }
    vec3 c = f.rgb;
    if (wsum > 0.0) {
        vec3 qq = q / wsum;
        if (abs(qq.r) + abs(qq.g) + abs(qq.b) >= 0.02) c = dec3(max(exp(lgc(f.rgb) + qq) - 0.08, 0.0));
    }
    return vec4(mix(s.rgb, c, sat(f.a)), s.a);
}
