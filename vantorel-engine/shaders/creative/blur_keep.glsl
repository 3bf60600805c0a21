// The blurred picture (t_aux1) with the subject (t_aux2) kept sharp.
vec4 fs_main(VsOut v) {
    vec4 s = textureLod(t_src, v.uv, 0.0);
    vec3 b = textureLod(t_aux1, v.uv, 0.0).rgb;
    return vec4(mix(b, s.rgb, smoothstep(0.3, 0.7, textureLod(t_aux2, v.uv, 0.0).r)), s.a);
}
