#include "menu/exit_screen.h"

#include <array>
#include <string_view>

#include "platform/emu/vga.h"
#include "screen/put_text.h"
#include "screen/filter_event.h"
#include "core/program_end.h"
#include "core/program_state.h"

namespace tavir {
namespace {

// The screen texts are kept readable (UTF-8) here and turned into code page
// 866 once, when the table of lines is built.
constexpr std::string_view kCredit = "tavir - BMP tool, ported to Linux";
constexpr std::string_view kWebAddress = " (manual page: man 1 tavir)";

constexpr std::array<std::string_view, 9> kLogo = {
    "╔════════╗",
    "║╔══════╗║",
    "║╚══╗╔══╝║",
    "║   ║║   ║",
    "║   ║║   ║",
    "║   ║║   ║",
    "║   ║║   ║",
    "║   ╚╝   ║",
    "╚════════╝",
};

constexpr std::array<std::string_view, 4> kNotice = {
    "    Программа tavir распространяется свободно и бесплатно.     ",
    "    Её можно копировать и передавать другим без изменений.     ",
    " Программа предоставляется как есть, без каких-либо гарантий.  ",
    "  Перед обработкой изображений сохраните копии важных файлов.  ",
};

constexpr std::string_view kHintText =
    " Для вывода параметров командной строки используйте (например): ";
// The command as a Linux user types it at a shell prompt.
constexpr std::string_view kHintCommand = " $ tavir /?";

// Code page 866 of the box-drawing characters 179..218.
struct BoxCode {
  char32_t unicode;
  std::uint8_t code;
};
constexpr std::array<BoxCode, 40> kBoxCodes = {{
    {0x2502, 179}, {0x2524, 180}, {0x2561, 181}, {0x2562, 182}, {0x2556, 183}, {0x2555, 184},
    {0x2563, 185}, {0x2551, 186}, {0x2557, 187}, {0x255D, 188}, {0x255C, 189}, {0x255B, 190},
    {0x2510, 191}, {0x2514, 192}, {0x2534, 193}, {0x252C, 194}, {0x251C, 195}, {0x2500, 196},
    {0x253C, 197}, {0x255E, 198}, {0x255F, 199}, {0x255A, 200}, {0x2554, 201}, {0x2569, 202},
    {0x2566, 203}, {0x2560, 204}, {0x2550, 205}, {0x256C, 206}, {0x2567, 207}, {0x2568, 208},
    {0x2564, 209}, {0x2565, 210}, {0x2559, 211}, {0x2558, 212}, {0x2552, 213}, {0x2553, 214},
    {0x256B, 215}, {0x256A, 216}, {0x2518, 217}, {0x250C, 218},
}};

// Code page 866 for what these texts use: ASCII, the Russian letters and the
// box-drawing characters; anything else becomes "?".
std::uint8_t cp866_of(char32_t u) {
  if (u < 0x80) return std::uint8_t(u);
  if (u >= 0x0410 && u <= 0x043F) return std::uint8_t(0x80 + (u - 0x0410));  // А..п
  if (u >= 0x0440 && u <= 0x044F) return std::uint8_t(0xE0 + (u - 0x0440));  // р..я
  if (u == 0x0401) return 0xF0;                                               // Ё
  if (u == 0x0451) return 0xF1;                                               // ё
  for (const BoxCode& box : kBoxCodes)
    if (box.unicode == u) return box.code;
  return '?';
}

// UTF-8 to code page 866; a malformed sequence gives one "?" per byte.
std::string to_cp866(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = std::uint8_t(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
    char32_t u = length == 1 ? lead : length == 2 ? lead & 0x1f : lead & 0x0f;
    bool ok = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = std::uint8_t(utf8[i + k]);
      ok = (next & 0xc0) == 0x80;
      u = u << 6 | (next & 0x3f);
    }
    out += ok ? char(cp866_of(u)) : '?';
    i += ok ? length : 1;
  }
  return out;
}

std::int16_t centred(const std::string& text) { return std::int16_t(40 - int(text.size()) / 2); }

std::vector<ExitScreenLine> build_lines() {
  std::vector<ExitScreenLine> lines;
  const std::string credit = to_cp866(kCredit);
  lines.push_back({3, centred(credit), credit, 11, 0});
  std::int16_t row = 4;
  for (const std::string_view logo : kLogo) lines.push_back({row++, 36, to_cp866(logo), 14, 1});
  const std::string web = to_cp866(kWebAddress);
  lines.push_back({13, centred(web), web, 11, 0});
  row = 16;
  for (const std::string_view notice : kNotice)
    lines.push_back({row++, 11, to_cp866(notice), 1, 11});
  lines.push_back({22, 1, to_cp866(kHintText), 15, 0});
  lines.push_back({23, 1, to_cp866(kHintCommand), 15, 0});
  return lines;
}

}  // namespace

const std::vector<ExitScreenLine>& exit_screen_lines() {
  static const std::vector<ExitScreenLine> lines = build_lines();
  return lines;
}

void draw_exit_screen(ProgramState& state) {
  state.pc->vga().set_mode(kMode640x350);
  for (const ExitScreenLine& line : exit_screen_lines())
    put_text(state, line.text, line.row, line.col, line.fg, line.bg, -1, state.text_status);
}

void show_exit_screen(ProgramState& state) {
  // A second Alt+X during the pauses below must not start the farewell again.
  state.hot_key_enabled = false;
  draw_exit_screen(state);
  delay(state, 2);
  Vga& vga = state.pc->vga();
  vga.set_mode(kModeText);
  vga.set_visible_page(0);
  const std::vector<ExitScreenLine>& lines = exit_screen_lines();
  state.pc->print_line("");
  state.pc->print_line(lines[kExitCredit].text + lines[kExitWebAddress].text);
  delay(state, 1);
  end_program(kExitDone);
}

}  // namespace tavir
