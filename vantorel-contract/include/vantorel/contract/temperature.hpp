#pragma once

// The white balance temperature slider's mired shift, c + 0.00038 c³, and its inverse.

namespace vantorel {

// The mired shift of a temperature slider value.
double temperature_shift(double slider);

// The slider value whose shift is `shift`: Newton's method from shift / 3, 30 steps (the cubic is
// monotonic, so it converges for every finite shift); not limited to the slider's range.
double temperature_from_shift(double shift);

}  // namespace vantorel
