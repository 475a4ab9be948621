#include "platform/emu/vga.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/emu/default_palette.h"
#include "platform/emu/font_data.h"

namespace tavir {
namespace {

constexpr std::uint16_t kBlankCell = 0x0720;  // blank, light gray on black
constexpr std::uint16_t kCursorHidden = 0x2000;

// The adapter's own character generator is the program's built-in font
// (8 x 16; the 8 x 14 form is its first 14 rows).
const std::uint8_t* rom_font() { return kBuiltinFont; }

// The pixels of one glyph row as a mask over eight frame bytes: byte k of
// entry b is 0xff where bit 7 - k of b is set. Kept as bytes and loaded
// like the frame, so the masks work in either byte order.
constexpr std::array<std::array<std::uint8_t, 8>, 256> make_bit_bytes() {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (std::size_t b = 0; b < 256; ++b)
    for (std::size_t k = 0; k < 8; ++k) table[b][k] = (b >> (7 - k) & 1) != 0 ? 0xff : 0;
  return table;
}
constexpr std::array<std::array<std::uint8_t, 8>, 256> kBitBytes = make_bit_bytes();

std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

bool valid_cell(int row0, int col0) {
  return row0 >= 0 && row0 < kTextRows && col0 >= 0 && col0 < kTextColumns;
}

// Where a cell (valid_cell) is in its page's cell words.
std::size_t cell_index(int row0, int col0) { return std::size_t(row0 * kTextColumns + col0); }

}  // namespace

Vga::Vga() { set_mode(kModeText); }

Vga::TextPage* Vga::text_page(int page) {
  return page >= 0 && std::size_t(page) < pages_.size() ? &pages_[std::size_t(page)] : nullptr;
}

const Vga::TextPage* Vga::text_page(int page) const {
  return page >= 0 && std::size_t(page) < pages_.size() ? &pages_[std::size_t(page)] : nullptr;
}

void Vga::set_mode(int mode) {
  if (mode != kModeText && mode != kMode640x350 && mode != kMode640x480 && mode != kMode320x200)
    return;  // the adapter has no such mode: nothing changes
  // The mode is stored before the rest because graphics(), width() and height() read it when the
  // frame buffer is sized below.
  mode_ = mode;
  for (int page = 0; page < 4; ++page) clear_page(page);
  cursor_shape_ = 0x0607;
  visible_page_ = 0;
  blink_ = true;
  load_rom_font(16);
  // Text mode leaves the frame buffer empty, so code that indexes it must first know that a
  // graphics mode is set. Mode 0x13 gets 320 * 200 = 64000 bytes, all colour 0.
  frame_.assign(graphics() ? std::size_t(width()) * std::size_t(height()) : 0, 0);
  viewport_ = false;
  forget_row_map();
  restore_palette();
  touch();
}

int Vga::width() const { return mode_ == kMode320x200 ? 320 : 640; }

int Vga::height() const {
  switch (mode_) {
    case kMode640x350: return 350;
    case kMode640x480: return 480;
    case kMode320x200: return 200;
    default: return 400;
  }
}

// --- text mode ---

void Vga::set_cursor_shape(std::uint16_t cx) {
  cursor_shape_ = cx;
  touch();
}

void Vga::set_cursor(int page, int row0, int col0) {
  TextPage* const p = text_page(page);
  if (!p) return;
  p->cursor_row = row0;
  p->cursor_col = col0;
  touch();
}

int Vga::cursor_row(int page) const {
  const TextPage* const p = text_page(page);
  return p ? p->cursor_row : 0;
}

int Vga::cursor_col(int page) const {
  const TextPage* const p = text_page(page);
  return p ? p->cursor_col : 0;
}

void Vga::write_char(int page, std::uint8_t ch, std::uint8_t attribute) {
  const TextPage* const p = text_page(page);
  if (!p) return;
  set_cell(page, p->cursor_row, p->cursor_col, std::uint16_t(attribute << 8 | ch));
}

std::uint16_t Vga::cell(int page, int row0, int col0) const {
  const TextPage* const p = text_page(page);
  if (!p || !valid_cell(row0, col0)) return 0;
  return p->cells[cell_index(row0, col0)];
}

void Vga::set_cell(int page, int row0, int col0, std::uint16_t word) {
  TextPage* const p = text_page(page);
  if (!p || !valid_cell(row0, col0)) return;
  p->cells[cell_index(row0, col0)] = word;
  touch();
}

void Vga::set_visible_page(int page) {
  if (!text_page(page)) return;
  visible_page_ = page;
  touch();
}

void Vga::teletype(std::string_view text) {
  if (graphics()) return;
  TextPage& p = *text_page(visible_page_);
  auto& page = p.cells;
  int& row = p.cursor_row;
  int& col = p.cursor_col;
  row = std::clamp(row, 0, kTextRows - 1);
  col = std::clamp(col, 0, kTextColumns - 1);
  for (const char c : text) {
    const std::uint8_t ch = std::uint8_t(c);
    if (ch == '\a') continue;
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\b') {
      col = std::max(col - 1, 0);
    } else if (ch == '\n') {
      ++row;
    } else {
      std::uint16_t& cell_word = page[cell_index(row, col)];
      cell_word = std::uint16_t((cell_word & 0xff00) | ch);
      if (++col == kTextColumns) col = 0, ++row;
    }
    if (row == kTextRows) {
      std::copy(page.begin() + kTextColumns, page.end(), page.begin());
      std::fill(page.end() - kTextColumns, page.end(), kBlankCell);
      row = kTextRows - 1;
    }
  }
  touch();
}

void Vga::clear_page(int page) {
  TextPage* const p = text_page(page);
  if (!p) return;
  p->cells.fill(kBlankCell);
  p->cursor_row = p->cursor_col = 0;
  touch();
}

void Vga::load_user_font(const std::uint8_t* glyphs, int rows) {
  // Clamped before the copy because each glyph has a slot of 16 bytes in font_; more rows would
  // run into the next glyph.
  rows = std::clamp(rows, 1, 16);
  font_.fill(0);
  // The source is packed at `rows` bytes a glyph, the store at 16, which glyph() relies on. With
  // 14 rows, glyph 65 is read from byte 910 and written to byte 1040. The caller must supply 256 *
  // rows bytes.
  for (std::size_t c = 0; c < 256; ++c)
    std::memcpy(&font_[c * 16], glyphs + c * std::size_t(rows), std::size_t(rows));
  font_rows_ = rows;
  touch();
}

void Vga::load_rom_font(int rows) {
  // Any height other than 14 selects the 16-row form. The source stride stays 16 either way.
  rows = rows == 14 ? 14 : 16;
  const std::uint8_t* rom = rom_font();
  font_.fill(0);
  for (std::size_t c = 0; c < 256; ++c) std::memcpy(&font_[c * 16], rom + c * 16, std::size_t(rows));
  font_rows_ = rows;
  touch();
}

// --- graphics modes ---

// Orders the corners and clips them to the viewport, or to the screen
// without one; false when nothing is left (or in text mode).
bool Vga::clip(int& x1, int& y1, int& x2, int& y2) const {
  // A true result also promises a graphics mode, so callers may index frame_ with the clipped
  // corners. On a 320 x 200 screen without a viewport, (330, 10)-(300, 5) becomes (300, 5)-(319,
  // 10).
  if (!graphics()) return false;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int left = viewport_ ? vx1_ : 0, top = viewport_ ? vy1_ : 0;
  const int right = viewport_ ? vx2_ : width() - 1, bottom = viewport_ ? vy2_ : height() - 1;
  x1 = std::max(x1, left);
  y1 = std::max(y1, top);
  x2 = std::min(x2, right);
  y2 = std::min(y2, bottom);
  return x1 <= x2 && y1 <= y2;
}

void Vga::fill_rect(int x1, int y1, int x2, int y2, std::uint8_t colour) {
  if (!clip(x1, y1, x2, y2)) return;
  colour &= colour_mask();
  for (int y = y1; y <= y2; ++y) {
    auto row = frame_.begin() + std::ptrdiff_t(y) * width();
    std::fill(row + x1, row + x2 + 1, colour);
  }
  touch();
}

void Vga::set_pixel(int x, int y, std::uint8_t colour) {
  const int left = viewport_ ? vx1_ : 0, top = viewport_ ? vy1_ : 0;
  const int right = viewport_ ? vx2_ : width() - 1, bottom = viewport_ ? vy2_ : height() - 1;
  if (!graphics() || x < left || x > right || y < top || y > bottom) return;
  frame_[std::size_t(y) * std::size_t(width()) + std::size_t(x)] = colour & colour_mask();
  touch();
}

// Reading goes by the screen alone: a viewport limits drawing, not this.
std::uint8_t Vga::get_pixel(int x, int y) const {
  if (!graphics() || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  return frame_[std::size_t(y) * std::size_t(width()) + std::size_t(x)];
}

void Vga::draw_glyph(int x, int y, std::span<const std::uint8_t> rows, GlyphPaint paint, std::uint8_t fg,
                     std::uint8_t bg) {
  if (!graphics() || rows.empty()) return;
  const std::uint8_t mask = colour_mask();
  const std::uint8_t ink = fg & mask, paper = bg & mask;
  const int n = int(rows.size());
  const int left = viewport_ ? vx1_ : 0, top = viewport_ ? vy1_ : 0;
  const int right = viewport_ ? vx2_ : width() - 1, bottom = viewport_ ? vy2_ : height() - 1;
  const std::size_t pitch = std::size_t(width());
  if (x >= left && x + 7 <= right && y >= top && y + n - 1 <= bottom) {
    // The whole cell is drawn: eight pixels a step, each row the set bits'
    // colours where the mask of its bits is set and the others' elsewhere.
    constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
    const std::uint64_t ink8 = kEachByte * ink, paper8 = kEachByte * paper;
    const std::uint64_t fg8 = kEachByte * fg, mask8 = kEachByte * mask;
    std::uint8_t* out = &frame_[std::size_t(y) * pitch + std::size_t(x)];
    const auto paint_rows = [&](auto row_word) {
      for (int r = 0; r < n; ++r, out += pitch) {
        const std::uint64_t bits = load8(kBitBytes[rows[std::size_t(r)]].data());
        const std::uint64_t word = row_word(bits, load8(out));
        std::memcpy(out, &word, 8);
      }
    };
    switch (paint) {
      case GlyphPaint::fg_on_bg:
        paint_rows([&](std::uint64_t bits, std::uint64_t) { return (ink8 & bits) | (paper8 & ~bits); });
        break;
      case GlyphPaint::fg_only:
        paint_rows([&](std::uint64_t bits, std::uint64_t old) { return (ink8 & bits) | (old & ~bits); });
        break;
      case GlyphPaint::xor_fg:
        paint_rows([&](std::uint64_t bits, std::uint64_t old) { return ((old ^ fg8) & mask8 & bits) | (old & ~bits); });
        break;
    }
  } else {
    // A cell cut by the edge: pixel by pixel, the part inside.
    for (int r = 0; r < n; ++r) {
      const int py = y + r;
      if (py < top || py > bottom) continue;
      for (int k = 0; k < 8; ++k) {
        const int px = x + k;
        if (px < left || px > right) continue;
        std::uint8_t& pixel = frame_[std::size_t(py) * pitch + std::size_t(px)];
        const bool set = (rows[std::size_t(r)] >> (7 - k) & 1) != 0;
        if (set)
          pixel = paint == GlyphPaint::xor_fg ? std::uint8_t((pixel ^ fg) & mask) : ink;
        else if (paint == GlyphPaint::fg_on_bg)
          pixel = paper;
      }
    }
  }
  touch();
}

void Vga::set_viewport(int x1, int y1, int x2, int y2, double lx1, double ly1, double lx2,
                       double ly2) {
  // This must precede clip(), which would otherwise cut the new rectangle to the old viewport. If
  // nothing is left, no viewport remains, and plain drawing calls reach the whole screen again.
  viewport_ = false;  // clip against the screen itself
  forget_row_map();
  if (!clip(x1, y1, x2, y2)) return;
  viewport_ = true;
  // The ordered and clipped corners are kept, so coordinates within them always lie in the frame
  // buffer.
  vx1_ = x1, vy1_ = y1, vx2_ = x2, vy2_ = y2;
  lx1_ = lx1, ly1_ = ly1, lx2_ = lx2, ly2_ = ly2;
}

void Vga::clear_viewport() {
  viewport_ = false;
  forget_row_map();
}

namespace {

// Logical to screen along one axis: linear, rounded to the nearest pixel;
// far-off points saturate (they are clipped anyway) instead of overflowing.
int map_axis(double v, double l1, double l2, int s1, int s2) {
  // An axis of no length would divide by zero; all its points land on the first pixel.
  if (l2 == l1) return s1;
  // With the logical range 0..4 on pixels 10..20, v = 3 gives 10 + 7.5 + 0.5 = 18.
  const double s = std::floor(s1 + (v - l1) * (s2 - s1) / (l2 - l1) + 0.5);
  // std::clamp passes NaN through, and converting that to int is undefined, so NaN becomes a point
  // far off the screen.
  return int(std::isnan(s) ? -1e6 : std::clamp(s, -1e6, 1e6));
}

}  // namespace

int Vga::map_x(double lx) const { return map_axis(lx, lx1_, lx2_, vx1_, vx2_); }
int Vga::map_y(double ly) const { return map_axis(ly, ly1_, ly2_, vy1_, vy2_); }

void Vga::set_logical_pixel(double lx, double ly, std::uint8_t colour) {
  fill_logical_rect(lx, ly, lx, ly, colour);
}

void Vga::fill_logical_rect(double lx1, double ly1, double lx2, double ly2, std::uint8_t colour) {
  if (!viewport_) return;
  // A logical window that runs backwards gives swapped corners here; clip() puts them in order.
  fill_rect(map_x(lx1), map_y(ly1), map_x(lx2), map_y(ly2), colour);
}

void Vga::set_logical_row(double ly, const std::uint8_t* colours, int count) {
  // A viewport exists only in graphics modes, so this test also guards the access to frame_ below.
  if (!viewport_ || count <= 0) return;
  const int sy = map_y(ly);
  if (sy < vy1_ || sy > vy2_) return;
  // The column map depends on the point count and the viewport, not on ly, so further rows of the
  // same length reuse it. Whatever changes the viewport must call forget_row_map().
  if (row_map_count_ != count) {
    // The last point of the row on each viewport column, then only the
    // columns that get one.
    std::vector<int> last(std::size_t(vx2_ - vx1_ + 1), -1);
    for (int i = 0; i < count; ++i) {
      const int sx = map_x(i);
      // Points come in rising order, so a later one replaces an earlier one on the same column.
      // Logical 0..7 on columns 0..3 leaves points 1, 3, 5 and 7.
      if (sx >= vx1_ && sx <= vx2_) last[std::size_t(sx - vx1_)] = i;
    }
    row_columns_.clear();
    row_points_.clear();
    for (std::size_t c = 0; c < last.size(); ++c) {
      // When a row is enlarged, some columns get no point and keep their old pixels. Four points,
      // logical 0..3 on columns 0..6, fill only columns 0, 2, 4 and 6.
      if (last[c] < 0) continue;
      row_columns_.push_back(int(c) + vx1_);
      row_points_.push_back(last[c]);
    }
    row_map_count_ = count;
  }
  std::uint8_t* row = &frame_[std::size_t(sy) * std::size_t(width())];
  const std::size_t n = row_columns_.size();
  const int* columns = row_columns_.data();
  const int* points = row_points_.data();
  const std::uint8_t mask = colour_mask();
  // The columns are distinct and rising, so they are gapless exactly when last minus first is n -
  // 1: columns 0, 2, 4, 6 give 6, not 3. Testing n first keeps columns[n - 1] in bounds.
  if (n > 0 && columns[n - 1] - columns[0] == int(n) - 1) {
    // Every column from the first to the last gets a point (the picture is
    // shrunk or kept): one run.
    std::uint8_t* out = row + columns[0];
    for (std::size_t k = 0; k < n; ++k) out[k] = colours[points[k]] & mask;
  } else {
    for (std::size_t k = 0; k < n; ++k) row[columns[k]] = colours[points[k]] & mask;
  }
  touch();
}

// Layout: width and height as 16-bit little-endian words, then the pixels row
// by row (pixels off the screen read as 0).
std::vector<std::uint8_t> Vga::get_image(int x1, int y1, int x2, int y2) const {
  std::vector<std::uint8_t> image;
  get_image(x1, y1, x2, y2, image);
  return image;
}

void Vga::get_image(int x1, int y1, int x2, int y2, std::vector<std::uint8_t>& image) const {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Each side is capped at 65535 because the header stores it in 16 bits; the pixel area must
  // agree with the header.
  const int w = std::min(x2 - x1 + 1, 0xffff), h = std::min(y2 - y1 + 1, 0xffff);
  image.resize(4 + std::size_t(w) * std::size_t(h));
  image[0] = std::uint8_t(w);
  image[1] = std::uint8_t(w >> 8);
  image[2] = std::uint8_t(h);
  image[3] = std::uint8_t(h >> 8);
  // The part of each row that lies on the screen is copied, the rest is 0.
  const int xs = std::max(x1, 0), xe = std::min(x1 + w - 1, width() - 1);
  for (int y = y1; y < y1 + h; ++y) {
    std::uint8_t* out = &image[4 + std::size_t(y - y1) * std::size_t(w)];
    // Rows above or below the screen, or rectangles wholly to one side, have no pixels to copy.
    // This test must come before the memcpy, whose length would be wrong when xs > xe.
    if (!graphics() || y < 0 || y >= height() || xs > xe) {
      std::fill_n(out, w, 0);
      continue;
    }
    // For x1 = -3 and x2 = 4, w is 8 and xs is 0: three zeros, then five screen pixels.
    std::fill(out, out + (xs - x1), 0);
    std::memcpy(out + (xs - x1), &frame_[std::size_t(y) * std::size_t(width()) + std::size_t(xs)],
                std::size_t(xe - xs + 1));
    std::fill(out + (xe - x1 + 1), out + w, 0);
  }
}

void Vga::put_image(int x, int y, const std::vector<std::uint8_t>& image) {
  if (image.size() < 4 || !graphics()) return;
  const int w = image[0] | image[1] << 8, h = image[2] | image[3] << 8;
  if (image.size() < 4 + std::size_t(w) * std::size_t(h)) return;  // not a copied rectangle
  int x1 = x, y1 = y, x2 = x + w - 1, y2 = y + h - 1;
  if (!clip(x1, y1, x2, y2)) return;
  const std::uint8_t mask = colour_mask();
  const std::uint64_t mask8 = 0x0101010101010101ull * mask;  // the mask in each byte of a word
  const std::size_t n = std::size_t(x2 - x1 + 1);
  for (int sy = y1; sy <= y2; ++sy) {
    std::uint8_t* out = &frame_[std::size_t(sy) * std::size_t(width()) + std::size_t(x1)];
    // The offset counts from the unclipped x and y, so the cut-off part of the image is skipped.
    // With x = -5 and no viewport, x1 is 0 and each row starts at its sixth pixel.
    const std::uint8_t* in = &image[4 + std::size_t(sy - y) * std::size_t(w) + std::size_t(x1 - x)];
    if (mask == 255) {
      std::memcpy(out, in, n);
      continue;
    }
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {  // eight pixels a step, masked on the way
      std::uint64_t word;
      // Going through memcpy allows any alignment, and since the mask is the same in each byte,
      // byte order does not matter.
      std::memcpy(&word, in + i, 8);
      word &= mask8;
      std::memcpy(out + i, &word, 8);
    }
    // The remainder is done singly: 20 pixels take two steps of eight and leave four.
    for (; i < n; ++i) out[i] = in[i] & mask;
  }
  touch();
}

void Vga::set_palette(int index, std::uint32_t bgr6) {
  // The index wraps here, so 256 means register 0, whereas load_palette drops such indices.
  dac_[std::size_t(index) & 255] = bgr6 & 0x3f3f3f;
  touch();
}

void Vga::load_palette(int first, std::span<const std::uint32_t> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const long index = long(first) + long(i);
    // With first = 250 and ten entries, registers 250 to 255 are set and the last four entries
    // dropped. A negative `first` skips entries until the index reaches 0.
    if (index >= 0 && index <= 255) dac_[std::size_t(index)] = entries[i] & 0x3f3f3f;
  }
  touch();
}

void Vga::restore_palette() {
  dac_ = default_palette();
  touch();
}

std::uint32_t Vga::rgb(int index) const { return palette_to_rgb(palette(index)); }

// --- presentation ---

void Vga::render_cell(std::vector<std::uint32_t>& rgb_out, int w, int row0, int col0,
                      std::uint16_t word) const {
  const std::uint8_t ch = std::uint8_t(word & 0xff), attribute = std::uint8_t(word >> 8);
  // Bit 7 of the attribute is a bright background only with blinking off;
  // blinking characters are shown steadily.
  const std::uint32_t fg = rgb(attribute & 15), bg = rgb((attribute >> 4) & (blink_ ? 7 : 15));
  const std::uint8_t* g = glyph(ch);
  for (int r = 0; r < font_rows_; ++r) {
    std::uint32_t* out = &rgb_out[std::size_t(row0 * font_rows_ + r) * std::size_t(w) +
                                  std::size_t(col0) * 8];
    for (int b = 0; b < 8; ++b) out[b] = (g[r] & (0x80 >> b)) ? fg : bg;
  }
}

void Vga::render(std::vector<std::uint32_t>& rgb_out, int& w, int& h, bool cursor_on) const {
  if (graphics()) {
    w = width();
    h = height();
    rgb_out.resize(std::size_t(w) * std::size_t(h));
    std::array<std::uint32_t, 256> colours;
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = palette_to_rgb(dac_[i]);
    for (std::size_t i = 0; i < rgb_out.size(); ++i) rgb_out[i] = colours[frame_[i]];
    return;
  }
  w = kTextColumns * kCellWidth;
  h = kTextRows * font_rows_;
  rgb_out.resize(std::size_t(w) * std::size_t(h));
  const TextPage& page = *text_page(visible_page_);
  for (int row = 0; row < kTextRows; ++row)
    for (int col = 0; col < kTextColumns; ++col)
      render_cell(rgb_out, w, row, col, page.cells[cell_index(row, col)]);

  // The cursor: start and end line count in an 8-line cell (the lowest h
  // lines of a cursor are lines 8 - h to 7), scaled to the font's rows.
  const int row = page.cursor_row, col = page.cursor_col;
  if (!cursor_on || (cursor_shape_ & kCursorHidden) || !valid_cell(row, col)) return;
  const int start = (cursor_shape_ >> 8) & 0x1f, end = cursor_shape_ & 0x1f;
  if (start > end) return;
  const int first = std::min(start * font_rows_ / 8, font_rows_ - 1);
  const int last = std::min((end + 1) * font_rows_ / 8 - 1, font_rows_ - 1);
  const std::uint32_t fg = rgb(page.cells[cell_index(row, col)] >> 8 & 15);
  for (int r = first; r <= last; ++r)
    std::fill_n(&rgb_out[std::size_t(row * font_rows_ + r) * std::size_t(w) + std::size_t(col) * 8],
                8, fg);
}

}  // namespace tavir
