// The lights' glow from their two blurs (t_src, t_aux1), the horizon (t_aux2) carried in alpha.
vec4 fs_main(VsOut v) {
    return vec4(1.5 * texture(t_src, v.uv).rgb + 2.0 * texture(t_aux1, v.uv).rgb, texture(t_aux2, vec2(0.5)).r);
}
