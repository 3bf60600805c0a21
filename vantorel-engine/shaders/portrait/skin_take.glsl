// The encoded colour premultiplied by the skin weight, the weight in alpha.
vec4 fs_main(VsOut v) {
    float m = textureLod(t_aux1, v.uv, 0.0).r;
    return vec4(enc3(max(textureLod(t_src, v.uv, 0.0).rgb, vec3(0.0))) * m, m);
}
