// Low-sun light (t_aux1: local mean of the encoded luma and of its square): warmer, warmer still
// in the highlights, slightly cooler deep shadows, midtone contrast and a little brightening.
// Colours warm already and a bright, smooth, grey sky take less of it.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    vec4 mb = texture(t_aux1, v.uv);
    vec3 q = max(s.rgb, vec3(0.0));
    float amt = AMOUNT;
    float l = enc1(luma(q));
    vec2 w = wheel_dir(48.0);
    float dev = sqrt(max(mb.g - mb.r * mb.r, 0.0));
    vec3 a = to_lab(q);
    float own = smoothstep(0.012, 0.05, dot(a.yz, w));
    float flatness = smoothstep(0.75, 0.92, l) * (1.0 - smoothstep(0.03, 0.08, dev)) *
                     (1.0 - smoothstep(0.025, 0.07, length(a.yz)));
    float k = max(0.0, 1.0 + WARMTH) * (1.0 - 0.8 * flatness);
    q = warm(q, 0.55 * amt * (1.0 - 0.8 * own) * k);
    vec3 lab = to_lab(q);
    float hi = smoothstep(0.35, 0.9, l) * (1.0 - smoothstep(0.98, 1.1, l));
    vec2 ab = lab.yz + 0.05 * amt * w * hi * (1.0 - 0.85 * own) * k - 0.012 * amt * w * (1.0 - smoothstep(0.05, 0.35, l));
    ab = ab * (1.0 + 0.5 * amt * SATURATION * (1.0 - smoothstep(0.1, 0.3, length(ab))) * (1.0 - 0.6 * own));
    float lx = lab.x + 0.12 * amt * (lab.x - 0.7) * smoothstep(0.1, 0.4, lab.x) * (1.0 - smoothstep(0.75, 0.95, lab.x)) *
               (1.0 - flatness);
    return vec4(from_lab(vec3(lx, ab)) * exp2(0.12 * amt), s.a);
}
