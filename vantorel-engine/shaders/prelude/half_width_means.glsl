// Window means kept at every second column (column j of t holds column 2 j): an even column reads
// its own, an odd one the mean of its two neighbours. Joined in front of the refinement's last
// pass.
vec4 half_width_means(sampler2D t, ivec2 p) {
    ivec2 q = ivec2(p.x >> 1, p.y);
    vec4 a = texelFetch(t, q, 0);
    return (p.x & 1) == 0 ? a : 0.5 * (a + texelFetch(t, q + ivec2(1, 0), 0));
}
#define MEANS_AT(t, p) half_width_means(t, p)
