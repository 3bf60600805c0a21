// vs_clone (joined after vs_main): the clone spot pass's vertex stage, vs_main's triangle over the
// draw's rectangle and the weight of each of the spot's 40 rim directions (`rim`, as the rim pass
// gave them), worked out once for the whole disc: ok / (1 + far^4), far the direction's distance
// from the mean of the directions inside, in deviations; direction k in heal_w[k / 4][k % 4].
layout(std140, binding = 1) uniform RimRow {
    vec4 w[40];
} rim;
layout(location = 1) flat out vec4 heal_w[10];

#define RIM_ALL(F) F(0) F(1) F(2) F(3) F(4) F(5) F(6) F(7) F(8) F(9) F(10) F(11) F(12) F(13) F(14) F(15) F(16) \
    F(17) F(18) F(19) F(20) F(21) F(22) F(23) F(24) F(25) F(26) F(27) F(28) F(29) F(30) F(31) F(32) F(33) F(34) \
    F(35) F(36) F(37) F(38) F(39)

void main() {
    triangle();

    vec3 sum = vec3(0.0);
    float count = 0.0;
#define RIM_SUM(k) sum += rim.w[k].a * rim.w[k].rgb; count += rim.w[k].a;
    RIM_ALL(RIM_SUM)
    vec3 mean = sum / max(count, 1.0);
    float spread = 0.0;
#define RIM_SPREAD(k) spread += rim.w[k].a * length(rim.w[k].rgb - mean);
    RIM_ALL(RIM_SPREAD)
    float deviation = max(1.6 * spread / max(count, 1.0), 0.05);
#define RIM_WEIGH(k) { float far = length(rim.w[k].rgb - mean) / deviation; \
    heal_w[(k) / 4][(k) % 4] = rim.w[k].a / (1.0 + far * far * far * far); }
    RIM_ALL(RIM_WEIGH)
}
