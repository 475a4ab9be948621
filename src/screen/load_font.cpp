#include "screen/load_font.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "platform/emu/vga.h"
#include "platform/emu/font_data.h"
#include "core/program_state.h"

namespace tavir {
namespace {

constexpr std::size_t kFontTableWords = 2048;
constexpr std::size_t kMaxFileNameChars = 127;
constexpr int kGlyphBytes = 16;

using FontBlock = std::array<std::uint8_t, kBuiltinFontBytes>;

// Reads the 4096-byte block at `offset`: false when the file cannot be
// opened or ends before offset + 4096 (a negative offset counts as such:
// there is no block before the start of the file).
bool read_font_block(FileSystem& files, const std::string& file_name, std::int32_t offset,
                     FontBlock& block) {
  if (offset < 0) return false;
  FileHandle handle = kNoFile;
  if (files.open(file_name, OpenMode::read, handle) != 0) return false;
  std::uint64_t length = 0;
  std::size_t got = 0;
  const bool ok = files.length(handle, length) == 0 &&
                  length >= std::uint64_t(offset) + kBuiltinFontBytes &&
                  files.seek(handle, std::uint64_t(offset)) == 0 &&
                  files.read(handle, block.data(), block.size(), got) == 0 && got == block.size();
  files.close(handle);
  return ok;
}

// Packs the block into font_table: word i of glyph c is rows 2i and 2i + 1;
// with 7 words a glyph, rows 14 and 15 are dropped.
void store_glyphs(ProgramState& state, const FontBlock& block, int glyph_words) {
  for (std::size_t c = 0; c < 256; ++c) {
    for (std::size_t i = 0; i < std::size_t(glyph_words); ++i) {
      const std::size_t row = c * kGlyphBytes + 2 * i;
      state.font_table[std::size_t(glyph_words) * c + i] =
          std::uint16_t(block[row] | (block[row + 1] << 8));
    }
  }
  state.glyph_words = std::int16_t(glyph_words);
}

// font_table as the character generator reads it: its words, low byte first.
std::array<std::uint8_t, kFontTableWords * 2> table_bytes(const ProgramState& state) {
  std::array<std::uint8_t, kFontTableWords * 2> bytes{};
  for (std::size_t w = 0; w < kFontTableWords; ++w) {
    bytes[2 * w] = std::uint8_t(state.font_table[w] & 0xff);
    bytes[2 * w + 1] = std::uint8_t(state.font_table[w] >> 8);
  }
  return bytes;
}

}  // namespace

void load_font(ProgramState& state, const std::string& file_name, std::int32_t offset,
               std::int16_t font_kind, std::int16_t& status) {
  // Status 0 (too little free memory) never comes: the tables are allocated
  // for the whole run.
  status = 0;
  if (font_kind != 9 && font_kind != 12 && font_kind != -9 && font_kind != -12) {
    status = 1;
    return;
  }
  if (font_kind > 0 && file_name.size() > kMaxFileNameChars) {
    status = 3;
    return;
  }
  if (state.font_table.size() != kFontTableWords) {
    status = 2;
    return;
  }
  Vga& vga = state.pc->vga();
  const bool text_mode = vga.mode() == kModeText;
  const int glyph_words = font_kind == 9 ? 7 : 8;

  if (font_kind > 0) {
    FontBlock block{};
    if (file_name.empty()) {
      std::copy(std::begin(kBuiltinFont), std::end(kBuiltinFont), block.begin());
    } else if (!read_font_block(state.pc->files(), file_name, offset, block)) {
      status = 4;
      return;
    }
    store_glyphs(state, block, glyph_words);
    if (text_mode) {
      vga.load_user_font(table_bytes(state).data(), 2 * glyph_words);
      vga.set_blink(false);
    }
  } else {
    state.glyph_words = std::int16_t(glyph_words);
    if (text_mode) {
      vga.load_rom_font(font_kind == -9 ? 14 : 16);
      vga.set_blink(true);
    }
  }
  status = -1;
}

}  // namespace tavir
