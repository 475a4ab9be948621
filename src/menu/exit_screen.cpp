#include "menu/exit_screen.h"

#include <array>
#include <string_view>

#include "platform/emu/vga.h"
#include "screen/put_text.h"
#include "screen/filter_event.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "platform/text/cp866.h"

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
// The command as a Linux user types it at a shell prompt: the option that
// prints the usage screen ("/?" is no command line tavir reads, and a glob
// to the shell).
constexpr std::string_view kHintCommand = " $ tavir --help";

// The texts in code page 866; a character it lacks would show as "?".
std::string to_cp866(std::string_view utf8) { return utf8_to_cp866(utf8, '?'); }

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
