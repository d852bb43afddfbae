/*
 * Keeps one process-wide choice of instruction set in an atomic, which starts at the best the
 * processor runs. Ranking, listing and the environment lookup walk every_isa and ask
 * isa_available, so a new set needs a case in both switches. The environment's value reaches the
 * atomic through set_active_isa.
 */
#include "isa.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "engine_error.h"

namespace kerun2 {

namespace {

bool processor_has_avx2() {
#if defined(__x86_64__)
  // GCC's check includes the system's support of the AVX registers.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

// Built on first call, so even code running during static initialisation finds a valid choice.
std::atomic<isa>& active() {
  static std::atomic<isa> choice{best_isa()};
  return choice;
}

std::string names_of(bool only_available) {
  std::string text;
  for (const isa set : every_isa) {
    if (only_available && !isa_available(set)) {
      continue;
    }
    text += text.empty() ? "" : ", ";
    text += isa_name(set);
  }
  return text;
}

}  // namespace

const char* isa_name(isa set) {
  switch (set) {
    case isa::portable:
      return "portable";
    case isa::sse2:
      return "sse2";
    case isa::avx2:
      return "avx2";
  }
  return "portable";
}

bool isa_available(isa set) {
  switch (set) {
    case isa::portable:
      return true;
    case isa::sse2:
#if defined(__x86_64__)
      return true;
#else
      return false;
#endif
    case isa::avx2:
      return processor_has_avx2();
  }
  return false;
}

isa best_isa() {
  isa best = isa::portable;
  for (const isa set : every_isa) {
    if (isa_available(set)) {
      // The last available entry wins, so every_isa must stay slowest first: on x86-64 without
      // AVX2, best goes from portable to sse2.
      best = set;
    }
  }
  return best;
}

// Relaxed order suffices: the value publishes no other data.
isa active_isa() { return active().load(std::memory_order_relaxed); }

void set_active_isa(isa set) {
  active().store(isa_available(set) ? set : best_isa(),
                 std::memory_order_relaxed);
}

std::string available_isa_names() { return names_of(true); }

void apply_isa_environment() {
  const char* value = std::getenv("KERUN2_ISA");
  if (value == nullptr || *value == '\0') {
    return;
  }
  const std::string_view wanted{value};
  for (const isa set : every_isa) {
    // The match is case-sensitive: "AVX2" counts as unknown.
    if (wanted != isa_name(set)) {
      continue;
    }
    // Tested first because set_active_isa would silently substitute best_isa().
    if (!isa_available(set)) {
      throw isa_error(value, "this processor lacks it", available_isa_names());
    }
    set_active_isa(set);
    return;
  }
  throw isa_error(value, "unknown instruction set", names_of(false));
}

}  // namespace kerun2
