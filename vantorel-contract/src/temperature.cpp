#include "vantorel/contract/temperature.hpp"

namespace vantorel {

// The evaluation order is part of the result: stored recipes were migrated with it.
double temperature_shift(double slider) { return slider + 0.00038 * slider * slider * slider; }

double temperature_from_shift(double shift) {
    double c = shift / 3.0;
    for (int i = 0; i < 30; ++i) c -= (0.00038 * c * c * c + c - shift) / (0.00114 * c * c + 1.0);
    return c;
}

}  // namespace vantorel
