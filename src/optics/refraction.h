// Refraction of a ray at the polymer's interfaces and the Fresnel transmitted fraction.
#pragma once

#include "optics/vec3.h"

namespace korv {

// Direction of the ray `d` after leaving a material of index `n` into index 1 through an
// interface with unit normal `normal` (pointing the way the ray travels). The caller keeps
// sin(theta1) * n <= 1. A ray exactly along the normal, or one for which the refraction
// system is singular, gives (0, 0, 1).
Vec3 refractLeaving(double n, const Vec3& d, const Vec3& normal);

// Direction of the ray `d` after entering the polymer (index 1.5) from index 1 through an
// interface with unit normal `normal` (pointing into the polymer). A singular refraction
// system (ray along the normal) gives (0, 0, 1).
Vec3 refractEntering(const Vec3& d, const Vec3& normal);

// Mean of the two Fresnel power transmittances for unpolarised light falling from index 1
// onto index `n` at `theta` [rad], in 0..1 (0.96 at normal incidence for n = 1.5). At
// grazing incidence, where sin(theta) is 1, it is 0, the limit of the formula.
double transmittedFraction(double n, double theta);

}  // namespace korv
