/*
 * Builds test bitmaps in memory, turns them into BMP bytes and back, and moves those bytes to and
 * from disk. Image keeps its pixel rows as a file stores them, padded to four bytes, so encode and
 * decode copy whole rows and only get and set know the pixel layouts. Multi-byte header numbers go
 * through little-endian helpers, which makes the bytes independent of the host. Through Encoding,
 * encode can write unusual header values, whereas decode checks for one fixed layout and reports
 * deviations as GoogleTest failures. Rows stay in stored order throughout.
 */
#include "support/bmp_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace tavir::test {
namespace {

// Bytes of one stored row: the packed pixels, rounded up to a multiple of 4. Five pixels take 15
// bytes at 24 bits and 3 at 4 bits, stored as 16 and 4. A depth other than 24 or 8 counts as two
// pixels a byte.
std::size_t stored_row_length(int w, int bits) {
  std::size_t n = bits == 24 ? std::size_t(w) * 3 : bits == 8 ? std::size_t(w) : (std::size_t(w) + 1) / 2;
  return (n + 3) / 4 * 4;
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}
std::uint32_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8);
}

}  // namespace

// At 24 bits the palette stays empty, and encode and decode derive the table size from that.
Image::Image(int w, int h, int bit_count) : width(w), height(h), bits(bit_count) {
  if (bits == 8) palette.assign(256, 0);
  if (bits == 4) palette.assign(16, 0);
  rows.assign(std::size_t(h), std::vector<std::uint8_t>(stored_row_length(w, bits), 0));
}

std::size_t Image::row_length() const { return stored_row_length(width, bits); }

std::uint32_t Image::get(int x, int r) const {
  const auto& row = rows[std::size_t(r)];
  const std::size_t at = 3 * std::size_t(x);  // of a 24-bit pixel
  if (bits == 24) return rgb(row[at + 2], row[at + 1], row[at]);
  if (bits == 8) return row[std::size_t(x)];
  // Two pixels share a byte, the even column in the high nibble: 0x3A gives 3 for x = 0 and 10 for
  // x = 1.
  std::uint8_t b = row[std::size_t(x / 2)];
  return x % 2 == 0 ? b >> 4 : b & 15;
}

void Image::set(int x, int r, std::uint32_t v) {
  auto& row = rows[std::size_t(r)];
  if (bits == 24) {
    const std::size_t at = 3 * std::size_t(x);
    row[at] = std::uint8_t(blue(v));
    row[at + 1] = std::uint8_t(green(v));
    row[at + 2] = std::uint8_t(red(v));
  } else if (bits == 8) {
    row[std::size_t(x)] = std::uint8_t(v);
  } else {
    std::uint8_t& b = row[std::size_t(x / 2)];
    // Replaces one nibble and keeps its neighbour, so pixels can be set in any order: 0x3A with x
    // = 1 and v = 5 becomes 0x35.
    b = x % 2 == 0 ? std::uint8_t((b & 0x0f) | ((v & 15) << 4)) : std::uint8_t((b & 0xf0) | (v & 15));
  }
}

Image patterned(int w, int h, int bits, std::uint32_t seed) {
  Image im(w, h, bits);
  // Wrapping 32-bit arithmetic makes a seed give the same image on every host. A zero state would
  // yield only zeros; the default seed 1 starts at 2654448106.
  std::uint32_t s = seed * 2654435761u + 12345;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  for (std::size_t i = 0; i < im.palette.size(); ++i) im.palette[i] = next() & 0xffffff;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) im.set(x, r, bits == 24 ? next() & 0xffffff : next() % (bits == 8 ? 256 : 16));
  return im;
}

std::vector<std::uint8_t> encode(const Image& im, const Encoding& how) {
  std::uint32_t palette_bytes = std::uint32_t(im.palette.size() * 4);
  // The colour table right behind the info header (at 54 for 40 bytes).
  const std::uint32_t table_at = 14 + std::max<std::uint32_t>(how.bi_size, 40);
  std::uint32_t off = how.off_bits ? how.off_bits : table_at + palette_bytes;
  std::size_t pixel_bytes = im.row_length() * std::size_t(im.height);
  // The buffer must hold the whole table even when off_bits points into it, because the table is
  // written first. The resize below then sets the final length, and the rows overwrite whatever
  // table bytes they meet: with off_bits 54, an 8-bit image loses table bytes to pixels from 54
  // on. A larger offset leaves a zero gap.
  std::vector<std::uint8_t> b(std::max<std::size_t>(off, table_at + palette_bytes) + pixel_bytes, 0);
  b[0] = 'B';                                                  // bfType
  b[1] = 'M';
  put32(b, 2, std::uint32_t(off + pixel_bytes));               // bfSize
  put32(b, 10, off);                                           // bfOffBits
  put32(b, 14, how.bi_size);                                   // biSize
  put32(b, 18, std::uint32_t(how.width_field ? how.width_field : im.width));    // biWidth
  put32(b, 22, std::uint32_t(how.height_field ? how.height_field : im.height)); // biHeight
  put16(b, 26, 1);                                             // biPlanes
  put16(b, 28, std::uint32_t(im.bits));                        // biBitCount
  put32(b, 30, how.compression);                               // biCompression
  put32(b, 34, std::uint32_t(pixel_bytes));                    // biSizeImage
  put32(b, 38, 2835);                                          // biXPelsPerMeter
  put32(b, 42, 2835);                                          // biYPelsPerMeter
  put32(b, 46, how.clr_used);                                  // biClrUsed
  put32(b, 50, 0);                                             // biClrImportant
  for (std::size_t i = 0; i < im.palette.size(); ++i) put32(b, table_at + 4 * i, im.palette[i]);
  b.resize(off + pixel_bytes);
  for (int r = 0; r < im.height; ++r)
    std::copy(im.rows[std::size_t(r)].begin(), im.rows[std::size_t(r)].end(),
              b.begin() + std::ptrdiff_t(off + im.row_length() * std::size_t(r)));
  return b;
}

// A short file or an unusable size or depth ends decoding with an empty image. The EXPECT checks
// further down record a failure but let decoding go on with the values found.
Image decode(const std::vector<std::uint8_t>& b, bool allow_short) {
  Image im;
  if (b.size() < 54) {
    ADD_FAILURE() << "file of " << b.size() << " bytes has no header";
    return im;
  }
  std::uint32_t off = get32(b, 10);
  int w = std::int32_t(get32(b, 18));
  int h = std::int32_t(get32(b, 22));
  int bits = int(get16(b, 28));
  // Has to precede the construction of the image: a negative height would become a huge row count
  // in the conversion to size_t.
  if (w < 0 || h < 0 || (bits != 4 && bits != 8 && bits != 24)) {
    ADD_FAILURE() << "unreadable header: " << w << " x " << h << " x " << bits;
    return im;
  }
  im = Image(w, h, bits);
  std::size_t rl = im.row_length();
  EXPECT_EQ(get32(b, 14), 40u) << "biSize: every target has the plain info header";
  EXPECT_EQ(off, 54 + im.palette.size() * 4) << "bfOffBits: the full table right behind it";
  EXPECT_EQ(get32(b, 2), off + rl * std::size_t(h)) << "bfSize";
  // The expected value is the pixel count, not the padded byte count that encode writes: 5 x 2
  // pixels at 24 bits give 10, although their rows fill 32 bytes.
  EXPECT_EQ(get32(b, 34), std::uint32_t(w) * std::uint32_t(h)) << "biSizeImage";
  if (!allow_short) {
    EXPECT_EQ(b.size(), off + rl * std::size_t(h)) << "file length";
  }
  // Entries that the file is too short to hold stay zero.
  for (std::size_t i = 0; i < im.palette.size() && 54 + 4 * i + 4 <= b.size(); ++i) im.palette[i] = get32(b, 54 + 4 * i);
  for (int r = 0; r < h; ++r) {
    std::size_t at = off + rl * std::size_t(r);
    if (at + rl > b.size()) {
      // A row that is not wholly in the file is dropped with those after it, while height keeps
      // the header's value. For a short file, go by rows.size() before calling get.
      im.rows.resize(std::size_t(r));
      break;
    }
    std::copy(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + rl), im.rows[std::size_t(r)].begin());
  }
  return im;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  // A file that cannot be opened yields an empty vector, which decode reports as having no header.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> write_copies(const std::filesystem::path& dir, int count, const std::string& extension,
                                      const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[16];
    // Three digits are the minimum width: 7 gives f007, and 1000 would give f1000.
    std::snprintf(name, sizeof name, "f%03d", i);
    names.push_back(name);
    write_file(dir / (names.back() + extension), bytes);
  }
  return names;
}

}  // namespace tavir::test
