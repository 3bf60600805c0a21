// A sun at CENTRE with its disc, glow and rays in three layers of periodic noise around it; the
// rays pass where the march (t_aux1) found the way open, held back off the sky (t_aux2, HAS_AUX2)
// and in front of the subject (t_aux3, u.flags.w). Screen-like, so bright clouds cannot burn out.

// Value noise of period n along x.
float ring(float x, float n) {
    float i = floor(x);
    float f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    float i0 = i - n * floor(i / n);
    float i1 = (i + 1.0) - n * floor((i + 1.0) / n);
    return mix(hash2(vec2(i0, n)), hash2(vec2(i1, n)), f);
}

vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    float big = max(u.size.x, u.size.y);
    vec2 d = (v.uv - CENTRE) * u.size.xy / big;
    float r = length(d);
    float ang = r > 1e-5 ? (atan(d.y, d.x) + PI) / (2.0 * PI) : 0.0;
    float rays = max(RAYS, 1.0);
    float n1 = floor(rays + 0.5);
    float n2 = floor(1.7 * rays + 3.0);
    float n3 = floor(3.3 * rays + 5.0);
    float beam = pow(ring(ang * n1, n1), 1.4) * mix(0.4, 1.3, ring(ang * n1 + 0.5, n1)) +
                 0.7 * pow(ring(ang * n2 + 0.21, n2), 2.2) + 0.35 * pow(ring(ang * n3 + 0.63, n3), 3.0);
    float look = LOOK;
    beam = mix(0.55, 0.75 * beam, 0.65 * smoothstep(0.0, 0.06, r) * exp(-r / max(0.9 * mix(0.12, 1.1, look), 0.05)));
    float through = PENETRATION;
    float bright = smoothstep(u.p2.x, u.p2.y, enc1(max(luma(s.rgb), 0.0)));
    float sub = u.flags.w > 0.5 ? texture(t_aux3, v.uv).r : 0.0;
    float sky = u.flags.y > 0.5 ? max(texture(t_aux2, v.uv).r, 0.8 * bright) : bright;
    float path = texture(t_aux1, v.uv).r;
    float way = smoothstep(0.02, 0.7, path);
    float len = mix(0.12, 1.1, look);
    float ray = way * beam * exp(-r / len) * (1.0 - smoothstep(1.4 * len, 2.4 * len, r));
    float front = mix(1.0, 0.10 + 0.75 * through, sub) * mix(0.55 + 0.45 * through, 1.0, sky);
    float disc_r = 0.04 * SUN;
    float free_sky = sky * (1.0 - sub);
    float e = max(0.18 * disc_r, 1.0 / big);
    float disc = SUN > 0.0 ? (1.0 - smoothstep(disc_r - e, disc_r + e, r)) * free_sky : 0.0;
    float glow = SUN * (0.9 * exp(-r / (1.6 * disc_r + 0.004)) + 0.35 * exp(-r / (6.0 * disc_r + 0.03))) *
                 mix(0.25 + 0.4 * through, 1.0, free_sky) * smoothstep(0.0, 0.35, path + 0.15);
    vec3 tint = warm(vec3(1.0, 0.90, 0.74), WARMTH);
    vec3 add = tint * (0.95 * ray * front + 0.9 * glow) * AMOUNT;
    vec3 col = s.rgb + add * max(vec3(1.0) - s.rgb, vec3(0.0)) / (1.0 + 0.6 * luma(add));
    col = mix(col, 1.9 * mix(tint, vec3(1.0), 0.5), disc * sat(2.0 * AMOUNT));
    return vec4(col, s.a);
}
