#pragma once
// Sine, cosine, arc tangent and hypotenuse built only from IEEE additions, multiplications,
// divisions and square roots, so every processor and every libm gives the same bits.
// Sine and cosine are the Cephes double-precision routines (pi/4 in three parts, Cephes
// coefficients, Payne-Hanek reduction from 2^29 up); the arc tangent is Cephes' too.

namespace pil {

double Sin(double x);
double Cos(double x);
double Atan(double x);
double Atan2(double y, double x);
// sqrt(x*x + y*y) rounded once from a double-double sum, without overflow.
double Hypot(double x, double y);

}  // namespace pil
