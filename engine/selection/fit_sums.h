// The sums of products that open every least-squares fit: the hot path of
// the model search.
//
// form_sums fills acc with G(1,1), G(1,2), ..., G(1,nt), G(2,2), ...,
// G(nt,nt), where G(i,j) = sum_{p=k1..k2} design(i,p) * design(j,p).  Every
// sum starts from 0.0 and adds its points in increasing p with a separate
// multiply and add, so all the variants below give the same bits; the vector
// ones only keep several sums side by side in one register.
//
// add_sums does the same from the values already in acc: it carries the
// sums on over points k1..k2, so that sums formed a block of points at a
// time, block after block in increasing p, have the bits of one form_sums
// over all the points.
#ifndef ENGINE_SELECTION_FIT_SUMS_H
#define ENGINE_SELECTION_FIT_SUMS_H

namespace kerun2 {

// Room for the sums of the largest order, nt = 7.
inline constexpr int fit_sums_room = 7 * 8 / 2;

// The plain loop: one accumulator per sum.
void add_sums_plain(int nt, const double* design, int k1, int k2, double* acc);
// Two sums per SSE2 register, four per AVX2 register (x86-64 only; elsewhere
// they are the plain loop; without AVX2 the AVX2 variant is the SSE2 one).
void add_sums_sse2(int nt, const double* design, int k1, int k2, double* acc);
void add_sums_avx2(int nt, const double* design, int k1, int k2, double* acc);
// The variant of the active instruction set (isa.h).  nt = L+1 is also the
// leading dimension of design; nt must lie in 2..7.
void add_sums(int nt, const double* design, int k1, int k2, double* acc);

// acc := 0.0, then the add_sums of the same variant.
void form_sums_plain(int nt, const double* design, int k1, int k2, double* acc);
void form_sums_sse2(int nt, const double* design, int k1, int k2, double* acc);
void form_sums_avx2(int nt, const double* design, int k1, int k2, double* acc);
void form_sums(int nt, const double* design, int k1, int k2, double* acc);

}  // namespace kerun2

#endif
