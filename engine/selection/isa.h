// The instruction set of the engine's vector code, chosen once per run: the
// pair lanes, the fit sums and every least-squares fit (lsqfit) use the
// active choice.  Every choice gives the same bits; they differ in speed
// only.  The processor is asked once what it runs.
#ifndef ENGINE_SELECTION_ISA_H
#define ENGINE_SELECTION_ISA_H

#include <string>

namespace kerun2 {

enum class isa { portable, sse2, avx2 };

// Every choice, slowest first.
inline constexpr isa every_isa[] = {isa::portable, isa::sse2, isa::avx2};

// "portable", "sse2", "avx2".
const char* isa_name(isa set);

// Whether this processor runs `set`: portable everywhere, SSE2 on x86-64,
// AVX2 on an x86-64 processor (and system) that has it.
bool isa_available(isa set);

// The fastest choice this processor runs.
isa best_isa();

// The choice in force: best_isa() until set_active_isa chooses another.
isa active_isa();
// Makes `set` the choice in force; one this processor lacks gives
// best_isa().
void set_active_isa(isa set);

// The environment's choice for a run: with KERUN2_ISA set (and not empty)
// its value becomes the active choice.  An unknown value, or one this
// processor lacks, is a fatal_error (exit status 1) naming the value and
// the choices.  Without it the active choice stays.
void apply_isa_environment();

// The choices this processor runs, as "portable, sse2, avx2".
std::string available_isa_names();

}  // namespace kerun2

#endif
