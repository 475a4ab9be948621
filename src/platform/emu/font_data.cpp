/*
 * Defines the font array from the generated table.
 */
#include "platform/emu/font_data.h"

namespace tavir {

// The header's extern declaration gives this const external linkage.
const std::uint8_t kBuiltinFont[kBuiltinFontBytes] = {
#include "platform/emu/font_data_table.inc"
};

}  // namespace tavir
