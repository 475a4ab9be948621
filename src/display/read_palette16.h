// read_palette16: the 16-colour table of a 4-bit BMP file as colour-register
// entries for the display.
//
// read_palette16(state, name, table) -> status
//   Reads the 16 colour-table entries at file offset 54 (4 bytes each: blue,
//   green, red, unused) and turns each into a display entry with 6-bit
//   components:  table[i] = (blue \ 4) * 65536 + (green \ 4) * 256 + red \ 4
//   (the form Vga::load_palette takes).
//   status  0 done; -1 `table` does not hold exactly 16 entries (indices 0
//           to 15), nothing read; -3 the file is shorter than 118 bytes
//           (54 header bytes and the 64-byte table), `table` unchanged.
// The file is opened under a handle of its own and closed again; a file that
// cannot be opened or read ends the program through the runtime-error
// handler (see viewer_file.h).
//
// Example:
//   std::array<std::uint32_t, 16> display_palette16{};
//   if (read_palette16(state, state.source_name, display_palette16) == 0)
//     state.pc->vga().load_palette(0, display_palette16);
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavir {

struct ProgramState;

std::int16_t read_palette16(ProgramState& state, const std::string& name,
                            std::span<std::uint32_t> table);

}  // namespace tavir
