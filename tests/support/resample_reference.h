// Reduction and enlargement written the plain way: the formulas, pixel by
// pixel, over test::Image. Tests compare the row kernels, the operations and
// the targets of whole runs with them.
//
//   reduced(src, n, true)   truncated mean of every n x n block (per channel
//                           for 24 bits, of the palette indices for 8 and 4)
//   reduced(src, n, false)  one pixel per block ("across line")
//   enlarged(src, n)        every pixel repeated n x n times
//
// 24- and 8-bit blocks start at row H - H'n (the lowest rows are dropped) and
// across line keeps a block's top row; 4-bit blocks start at row 0 and
// across line keeps a block's bottom row. The palette is the source's.
#pragma once

#include "support/bmp_fixture.h"

namespace tavir::test {

Image reduced(const Image& src, int n, bool summary);
Image enlarged(const Image& src, int n);

}  // namespace tavir::test
