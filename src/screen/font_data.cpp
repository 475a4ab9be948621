/*
 * Defines the built-in font's bytes, filled from an included table.
 */
#include "screen/font_data.h"

namespace tavir {

// Too many values fail to compile; too few leave the rest zero.
const std::uint8_t kBuiltinFont[kBuiltinFontBytes] = {
#include "screen/font_data_table.inc"
};

}  // namespace tavir
