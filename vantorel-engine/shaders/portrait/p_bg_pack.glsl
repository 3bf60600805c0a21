// (refined subject, paint strokes when flags.x, restore strokes when flags.y, feathered subject).
vec4 fs_main(VsOut v) {
    return vec4(textureLod(t_src, v.uv, 0.0).r, u.flags.x > 0.5 ? textureLod(t_aux1, v.uv, 0.0).r : 0.0,
                u.flags.y > 0.5 ? textureLod(t_aux2, v.uv, 0.0).r : 0.0, textureLod(t_aux3, v.uv, 0.0).r);
}
