// Skin weight in every channel: the skin plane (t_aux1, flags.z) or a guess from the colour, a
// narrow band of warm Oklab hues around 52 degrees of moderate chroma that is not dark.
vec4 fs_main(VsOut v) {
    if (u.flags.z > 0.5) return vec4(sat(textureLod(t_aux1, v.uv, 0.0).r));
    vec3 lch = to_lch(max(textureLod(t_src, v.uv, 0.0).rgb, vec3(0.0)));
    float d = abs(lch.z - 52.0 * PI / 180.0);
    float guess = (1.0 - smoothstep(0.35, 0.6, d)) * smoothstep(0.025, 0.05, lch.y) *
                  (1.0 - smoothstep(0.13, 0.18, lch.y)) * smoothstep(0.25, 0.4, lch.x);
    return vec4(sat(guess));
}
