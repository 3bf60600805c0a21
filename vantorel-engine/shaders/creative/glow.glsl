// The light layer (t_aux1) over the picture by look p0.w: 0 added, 1 soft focus, 2 orton screen,
// 3 halation tint; then exposure p0.y and warmth p0.z, all scaled by the strength p0.x.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec3 g = textureLod(t_aux1, v.uv, 0.0).rgb;
    float a = u.p0.x;
    int look = int(floor(u.p0.w + 0.5));
    vec3 c;
    if (look == 0) {
        c = s.rgb + g * 1.1 * a;
    } else if (look == 1) {
        c = mix(s.rgb, mix(g, max(s.rgb, g), 0.5), 0.65 * a);
    } else if (look == 2) {
        vec3 e = enc3(s.rgb);
        vec3 ge = enc3(g);
        vec3 t = 1.0 - (1.0 - min(e, 1.0)) * (1.0 - min(ge, 1.0));
        // Encoded values above 1 pass through the screen.
        c = dec3(mix(e, t * t * 1.05 + max(e - 1.0, 0.0), 0.7 * a));
    } else {
        c = s.rgb + g * vec3(1.0, 0.28, 0.10) * 1.6 * a;
    }
    c *= exp2(0.6 * u.p0.y * a);
    return vec4(warm(c, 0.5 * u.p0.z * a), s.a);
}
