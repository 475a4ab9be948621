// The emulated video adapter: the state the video BIOS and the VGA keep, in
// software, shared by both back ends (the real one shows render() in a
// window; the test one keeps it headless and can save screenshots).
//
// Modes: 3 = 80 x 25 colour text (pages 0..3 of character + attribute cells,
// cursor shape and position per page, a 256-glyph character generator of 14
// or 16 rows, blink or bright background); 0x10 = 640 x 350 and 0x12 =
// 640 x 480 with 16 colours; 0x13 = 320 x 200 with 256 colours. Graphics
// modes keep an indexed frame buffer; 256 colour registers hold 6-bit
// components (value blue * 65536 + green * 256 + red, as the palette call
// passes them), starting with the standard default palettes.
//
// The logical window of a viewport maps a logical point to the screen
// linearly, x and y separately, rounded to the nearest pixel (halves up):
//   x = x1 + (lx - lx1) * (x2 - x1) / (lx2 - lx1), then floor(x + 0.5)
// so (lx1, ly1) lands on (x1, y1) and (lx2, ly2) on (x2, y2).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tavir {

inline constexpr int kModeText = 3;
inline constexpr int kMode640x350 = 0x10;
inline constexpr int kMode640x480 = 0x12;
inline constexpr int kMode320x200 = 0x13;

// The character cells: 8 pixels wide; 14 pixel rows in graphics (the
// 8 x 14 glyphs the program draws there), 8 in text mode as the mouse
// driver and the text cursor count them; the text screen is 80 x 25 cells.
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 14;
inline constexpr int kTextCellHeight = 8;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

class Vga {
 public:
  Vga();

  // Sets a mode and clears the screen; text mode makes page 0 active and
  // visible, the ROM 8 x 16 font loaded, blinking on. Default palette.
  void set_mode(int mode);
  int mode() const { return mode_; }
  bool graphics() const { return mode_ != kModeText; }
  int width() const;   // pixels of the graphics mode (text: 640)
  int height() const;  // pixels of the graphics mode (text: 400)

  // --- text mode (video BIOS) ---
  // Cursor shape as function 01h takes it: CX = start line * 256 + end line;
  // bit 13 of CX hides the cursor.
  void set_cursor_shape(std::uint16_t cx);
  std::uint16_t cursor_shape() const { return cursor_shape_; }
  void set_cursor(int page, int row0, int col0);  // function 02h
  int cursor_row(int page) const;
  int cursor_col(int page) const;
  // Function 09h with CX = 1: one cell at the page's cursor; the cursor stays.
  void write_char(int page, std::uint8_t ch, std::uint8_t attribute);
  // Text video memory: the cell word (character low byte, attribute high).
  std::uint16_t cell(int page, int row0, int col0) const;
  void set_cell(int page, int row0, int col0, std::uint16_t word);
  void set_visible_page(int page);
  int visible_page() const { return visible_page_; }
  // Console output as the teletype function writes it on the visible page
  // (text mode only): each byte at the cursor, which moves on, keeping the
  // cell's attribute; "\r" column 1, "\n" next row, "\b" one back, "\a"
  // nothing; past row 25 the page scrolls up.
  void teletype(std::string_view text);
  // Blanks a page (light gray on black) and puts its cursor top left.
  void clear_page(int page);
  // Character generator: 256 glyphs of `rows` bytes (14 or 16), bit 7 left.
  void load_user_font(const std::uint8_t* glyphs, int rows);
  void load_rom_font(int rows);
  int font_rows() const { return font_rows_; }
  const std::uint8_t* glyph(std::uint8_t ch) const { return &font_[std::size_t(ch) * 16]; }
  // Blinking characters are shown steadily.
  void set_blink(bool on) { blink_ = on; touch(); }
  bool blink() const { return blink_; }

  // --- graphics modes ---
  // Corners inclusive, in either order; clipped to the screen (or viewport).
  void fill_rect(int x1, int y1, int x2, int y2, std::uint8_t colour);
  void set_pixel(int x, int y, std::uint8_t colour);
  std::uint8_t get_pixel(int x, int y) const;  // 0 outside the screen
  // One glyph cell, 8 pixels wide and `rows.size()` tall, from (x, y): bit
  // 7 of rows[r] is the left pixel of row r. `paint` says what a set bit and
  // a clear one do: fg_on_bg sets them to fg and bg; fg_only sets the set
  // ones to fg and leaves the others; xor_fg XORs the set ones with fg and
  // leaves the others. Every pixel is what set_pixel would make it (the
  // colours masked, clipped to the screen or viewport), so a glyph drawn
  // here and one plotted pixel by pixel are the same bytes.
  enum class GlyphPaint { fg_on_bg, fg_only, xor_fg };
  void draw_glyph(int x, int y, std::span<const std::uint8_t> rows, GlyphPaint paint, std::uint8_t fg,
                  std::uint8_t bg);
  // Viewport with a logical window: points (lx, ly) from (lx1, ly1) top left
  // to (lx2, ly2) bottom right map linearly onto the screen rectangle
  // (x1, y1)-(x2, y2); points outside it are not drawn.
  void set_viewport(int x1, int y1, int x2, int y2, double lx1, double ly1, double lx2, double ly2);
  void clear_viewport();
  void set_logical_pixel(double lx, double ly, std::uint8_t colour);
  void fill_logical_rect(double lx1, double ly1, double lx2, double ly2, std::uint8_t colour);
  // A row of points: colours[i] at the logical point (i, ly), i = 0 ..
  // count - 1, as if plotted one by one in that order (where several map
  // onto one screen pixel, the last stays).
  void set_logical_row(double ly, const std::uint8_t* colours, int count);
  // Copy a rectangle out and put it back (same layout: width, height as
  // 16-bit little-endian words, then the pixels row by row). The second form
  // reuses `image` (a save buffer kept across copies).
  std::vector<std::uint8_t> get_image(int x1, int y1, int x2, int y2) const;
  void get_image(int x1, int y1, int x2, int y2, std::vector<std::uint8_t>& image) const;
  void put_image(int x, int y, const std::vector<std::uint8_t>& image);
  // Colour registers: one, or `entries.size()` of them from `first` on at
  // once (indices past 255 are dropped).
  void set_palette(int index, std::uint32_t bgr6);
  void load_palette(int first, std::span<const std::uint32_t> entries);
  std::uint32_t palette(int index) const { return dac_[std::size_t(index) & 255]; }
  void restore_palette();
  // The colour bits a pixel keeps: 15 in the 16-colour modes, 255 in mode 13h.
  std::uint8_t colour_mask() const { return mode_ == kMode320x200 ? 255 : 15; }
  // Colour register `index` as 0xRRGGBB.
  std::uint32_t rgb(int index) const;

  // --- presentation ---
  // The visible screen as 0xRRGGBB pixels (text mode drawn with the
  // character generator, 8 x 16 or 8 x 14 cells, the cursor shown when
  // `cursor_on`); width and height of the picture are returned.
  void render(std::vector<std::uint32_t>& rgb, int& w, int& h, bool cursor_on) const;
  // Draws one text cell word (character low, attribute high) into a rendered
  // text-mode picture of width `w` at cell (row0, col0).
  void render_cell(std::vector<std::uint32_t>& rgb, int w, int row0, int col0,
                   std::uint16_t word) const;
  // Changes with every drawing call, so a window knows when to redraw.
  std::uint64_t generation() const { return generation_; }

 private:
  void touch() { ++generation_; }
  bool clip(int& x1, int& y1, int& x2, int& y2) const;
  int map_x(double lx) const;
  int map_y(double ly) const;
  void forget_row_map() { row_map_count_ = -1; }

  // One text page: its cell words row by row, and its cursor.
  struct TextPage {
    std::array<std::uint16_t, kTextColumns * kTextRows> cells{};
    int cursor_row = 0, cursor_col = 0;
  };
  // Page `page`, or null when the adapter has no such page (0..3).
  TextPage* text_page(int page);
  const TextPage* text_page(int page) const;

  int mode_ = kModeText;
  std::uint16_t cursor_shape_ = 0x0607;
  std::array<TextPage, 4> pages_{};
  int visible_page_ = 0;  // always a page text_page() has
  std::array<std::uint8_t, 256 * 16> font_{};
  int font_rows_ = 16;
  bool blink_ = true;
  std::vector<std::uint8_t> frame_;  // width() * height() colour indices
  std::array<std::uint32_t, 256> dac_{};
  bool viewport_ = false;
  int vx1_ = 0, vy1_ = 0, vx2_ = 0, vy2_ = 0;
  double lx1_ = 0, ly1_ = 0, lx2_ = 0, ly2_ = 0;
  // set_logical_row, for rows of row_map_count_ points: the screen columns
  // that some point maps onto, and the last such point of each.
  int row_map_count_ = -1;
  std::vector<int> row_columns_;
  std::vector<int> row_points_;
  std::uint64_t generation_ = 0;
};

}  // namespace tavir
