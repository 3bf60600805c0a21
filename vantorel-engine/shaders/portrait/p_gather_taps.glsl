// The lens blur's 160 taps on a golden-angle spiral for the aperture shape p0.z, one a texel:
// (cos a, sin a) of the tap's angle (with p0.y, times the tap's radius on the shape: the gather's
// scaled table), its radius on the shape at radius 1, and its weight (the ring's taps lighter
// toward the middle).
vec4 fs_main(VsOut v) {
    float i = floor(v.position.x);
    float a = 2.39996323 * i;
    float r = sqrt((i + 0.5) / 160.0);
    bool ring = abs(floor(u.p0.z + 0.5) - 3.0) < 0.5;
    float z = r * aperture(a, u.p0.z);
    vec2 at = vec2(cos(a), sin(a));
    return vec4(u.p0.y > 0.5 ? at * z : at, z, ring ? mix(0.12, 1.0, smoothstep(0.55, 0.8, r)) : 1.0);
}
