// One libFuzzer target per operation family: TAVIR_FUZZ_FAMILY names it
// (see fuzz_families.h for the input layout). A crash or a sanitizer report
// ends the run by itself; an unsound outcome is reported and aborts, so that
// libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_families.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tavir::fuzz::FamilyInfo* const family = tavir::fuzz::find_family(TAVIR_FUZZ_FAMILY);
  if (family == nullptr) std::abort();
  const std::string fault = tavir::fuzz::run_input(family->family, data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_%s: %s\n", family->name, fault.c_str());
    std::abort();
  }
  return 0;
}
