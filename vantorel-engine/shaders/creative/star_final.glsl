// Beams (t_aux1) and halo (t_aux2, strength p0.y) added at strength p0.x. With p1.x set the beams'
// far taps are added from t_aux3, a half-size grid with p1.y samples beyond each edge, its sample
// (i, j) on the corner of the pixels at (2 (i - p1.y) + 1, 2 (j - p1.y) + 1), read back up through
// a Catmull-Rom filter. With HALF_GRID_BEAMS defined every tap of the beams is on that grid and
// t_aux1 is not read.
vec4 catmull_rom(float f) {
    float f2 = f * f, f3 = f2 * f;
    return vec4(-0.5 * f3 + f2 - 0.5 * f, 1.5 * f3 - 2.5 * f2 + 1.0, -1.5 * f3 + 2.0 * f2 + 0.5 * f, 0.5 * f3 - 0.5 * f2);
}

vec3 half_beams(vec2 position) {
    vec2 t = position * 0.5 + u.p1.y - 0.5;
    vec2 first = floor(t);
    vec4 wx = catmull_rom(t.x - first.x);
    vec4 wy = catmull_rom(t.y - first.y);
    ivec2 last = textureSize(t_aux3, 0) - 1;
    ivec2 at = ivec2(first) - 1;
    vec3 sum = vec3(0.0);
    for (int j = 0; j < 4; ++j) {
        vec3 row = vec3(0.0);
        for (int i = 0; i < 4; ++i) row += texelFetch(t_aux3, clamp(at + ivec2(i, j), ivec2(0), last), 0).rgb * wx[i];
        sum += row * wy[j];
    }
    // The beams are never negative; the filter's lobes may dip below 0 beside them.
    return max(sum, 0.0);
}

vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
#ifdef HALF_GRID_BEAMS
    vec3 beams = half_beams(v.position.xy);
#else
    vec3 beams = textureLod(t_aux1, v.uv, 0.0).rgb;
    if (u.p1.x > 0.5) beams += half_beams(v.position.xy);
#endif
    vec3 halo = textureLod(t_aux2, v.uv, 0.0).rgb;
    float a = u.p0.x;
    return vec4(s.rgb + beams * 2.8 * a + halo * 3.0 * u.p0.y * a, s.a);
}
