#include "menu/interactive_menu.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/hot_key.h"
#include "core/program_state.h"
#include "core/read_number.h"
#include "dialog/file_dialog.h"
#include "dialog/shown_path.h"
#include "display/view_image.h"
#include "driver/process_file.h"
#include "files/dos_path.h"
#include "menu/exit_screen.h"
#include "platform/emu/vga.h"
#include "platform/text/cp866.h"
#include "platform/text/dos_chars.h"
#include "platform/text/scan_codes.h"
#include "report/progress.h"
#include "screen/cut_to_width.h"
#include "screen/edit_line.h"
#include "screen/filter_event.h"
#include "screen/load_font.h"
#include "screen/mouse_setup.h"
#include "screen/put_text.h"
#include "screen/wait_event.h"

namespace tavir {
namespace {

// The screen texts are kept readable (UTF-8) here and turned into code page
// 866 where they are drawn.
constexpr std::string_view kSourceTitle = "Введите имя исходного файла:";
constexpr std::string_view kMenuTitle = "Укажите тип операции:";
constexpr std::string_view kTargetTitle = "Введите имя конечного файла:";
constexpr std::string_view kFactorPrompt = "Введите кратность (2,3,5):";
constexpr std::string_view kSumPrompt = "Суммировать? (Y/N):";
constexpr std::string_view kGrayPrompt = "Оттенки серого? (Y/N):";
constexpr std::string_view kAnchorPrompt = "Введите код участка (7,9,5,1,3):";
constexpr std::string_view kDxPrompt = "Введите размер по X:";
constexpr std::string_view kDyPrompt = "Введите размер по Y:";

// The menu: one row a choice and its key.
struct MenuEntry {
  std::int16_t row;
  char key;
  std::string_view text;
};
constexpr std::array<MenuEntry, 7> kMenu = {{
    {5, '/', "`/` - сжатие"},
    {6, '*', "`*` - растяжение"},
    {7, '-', "`-` - изменение формата"},
    {8, '^', "`^` - вырезание участка"},
    {9, 'V', "`V` - просмотр (4 и 8 битные)"},
    {10, 'S', "`S` - прокрутка (4 битные)"},
    {11, 'C', "`C` - отмена"},
}};

struct DialogMessage {
  DialogStatus status;
  std::string_view text;
};
constexpr std::array<DialogMessage, 4> kDialogMessages = {{
    {DialogStatus::bad_path, "Bad path or access error"},
    {DialogStatus::bad_attributes, "Bad file attributes"},
    {DialogStatus::bad_name, "Bad file name"},
    {DialogStatus::memory, "Memory error"},
}};

constexpr std::int16_t kPromptColumn = 40;
constexpr std::size_t kPromptBlanks = 35;
constexpr std::size_t kSourceRowWidth = 79;  // columns 2 to 80

// The waits of the menu: a key or the left button at the choice; the
// release of the button; a key for Y/N. Letters come raised, and a Cyrillic
// letter as the Latin letter of its key (м chooses V, н answers Y).
constexpr std::int16_t kChoiceMask =
    kEventChar | kEventLeftDown | kEventInCells | kEventUpperCase | kEventLatinLetters;
constexpr std::int16_t kReleaseMask = kEventLeftUp;
constexpr std::int16_t kAnswerMask = kEventChar | kEventInCells | kEventUpperCase | kEventLatinLetters;
static_assert(kChoiceMask == 5637 && kReleaseMask == 16 && kAnswerMask == 5633);
// The pointer of the choice: the block, within the ranges of the start-up.
constexpr std::int16_t kLeftButton = 1;  // the buttons word: the left one down
constexpr std::int16_t kChoicePointer =
    kMouseInCells | kMouseYRange | kMouseXRange | mouse_style(1) | kMouseGraphics;
static_assert(kChoicePointer == 902);

class Menu {
 public:
  explicit Menu(ProgramState& state) : state_(state) {}

  [[noreturn]] void run() {
    state_.pc->vga().set_mode(kMode640x480);
    load_font(state_, "", 0, 12, state_.text_status);
    for (;;) cycle();
  }

 private:
  void text(std::string_view utf8, std::int16_t row, std::int16_t column, std::int16_t fg) {
    put_text(state_, utf8_to_cp866(utf8, '?'), row, column, fg, state_.ui_bg, -1, state_.text_status);
  }
  void raw(const std::string& cp866, std::int16_t row, std::int16_t column, std::int16_t fg) {
    put_text(state_, cp866, row, column, fg, state_.ui_bg, -1, state_.text_status);
  }
  void blanks(std::size_t count, std::int16_t row, std::int16_t column) {
    raw(std::string(count, ' '), row, column, state_.ui_fg);
  }

  void show_dialog_message(DialogStatus status) {
    for (const DialogMessage& m : kDialogMessages)
      if (m.status == status) show_message(state_, m.text);
  }

  void set_dialog_rows(char row, char refuse_read_only) {
    option_byte(state_.dialog_options, DialogOption::input_row) = row;
    option_byte(state_.dialog_options, DialogOption::list_top) = row;
    option_byte(state_.dialog_options, DialogOption::refuse_read_only) = refuse_read_only;
  }

  // A to F once; returns for the next cycle.
  void cycle() {
    Vga& vga = state_.pc->vga();
    vga.set_mode(kMode640x480);
    vga.fill_rect(0, 0, 639, 479, std::uint8_t(state_.ui_bg));
    text(kSourceTitle, 2, 2, state_.ui_fg);
    choose_source();
    for (;;) {
      show_menu();
      const Choice next = choose();
      if (next == Choice::new_cycle) return;
      if (next == Choice::view) {
        text(kSourceTitle, 2, 2, state_.ui_fg);
        continue;
      }
      choose_target();
      return;
    }
  }

  // B: until a source that exists is chosen.
  void choose_source() {
    for (;;) {
      std::string current;
      PathStatus current_status{};
      current_directory(*state_.pc, 0, current, current_status);
      path_ = shown_path(*state_.pc, current) + "*.bmp";
      set_dialog_rows(3, 0);
      std::int16_t backup = 0;
      std::int16_t is_new = 0;
      DialogStatus status{};
      file_dialog(state_, -1, path_, state_.dialog_options, backup, is_new, status);
      show_dialog_message(status);
      if (status == DialogStatus::cancelled || status == DialogStatus::bad_arguments ||
          status == DialogStatus::memory)
        show_exit_screen(state_);
      if (status != DialogStatus::done) continue;
      if (is_new != 0) {
        show_dialog_message(DialogStatus::bad_name);
        continue;
      }
      return;
    }
  }

  // C: the source path, as the user knows it (its host names, one cell a
  // character, the end of a long path with the cut marked), and the menu.
  void show_menu() {
    state_.source_name = path_;
    blanks(kSourceRowWidth, 3, 2);
    std::string cells = utf8_to_cp866(shown_path(*state_.pc, state_.source_name), '?');
    cut_to_width(cells, kSourceRowWidth, CutKeep::end);
    raw(cells, 3, 2, 15);
    PathStatus status{};
    split_path(*state_.pc, state_.source_name, directory_, name_, extension_, status);
    text(kMenuTitle, 4, 2, state_.ui_fg);
    for (const MenuEntry& entry : kMenu) text(entry.text, entry.row, 2, state_.ui_fg);
  }

  enum class Choice { new_cycle, view, target };

  // D: until an operation with accepted answers, a view, or a cancel.
  Choice choose() {
    for (;;) {
      PointerMasks masks{};
      mouse_setup(state_, state_.mouse_pairs, masks, kChoicePointer, 0, state_.text_status);
      std::int16_t a = 4, b = 23;
      std::string key;
      wait_event(state_, a, b, 2, kChoiceMask, buttons_, y_, x_, 15, -1, key);
      if (is_enter(key)) key = "V";
      if (is_esc(key)) key = "C";
      if (key.empty() && buttons_ == kLeftButton) {
        // The click counts where the button went down; wait for its release.
        const std::int16_t click_y = y_, click_x = x_;
        std::int16_t ra = 4, rb = 16, rbuttons = 0, ry = 0, rx = 0;
        std::string release;
        wait_event(state_, ra, rb, 0, kReleaseMask, rbuttons, ry, rx, 7, -1, release);
        if (click_x >= 2 && click_x <= 4)
          for (const MenuEntry& entry : kMenu)
            if (entry.row == click_y) key = std::string(1, entry.key);
      }
      state_.operation = key;
      if (key == "/" || key == "*") {
        if (ask_factor(key == "/" ? 5 : 6)) return Choice::target;
      } else if (key == "-") {
        state_.gray = ask_yes(7, kGrayPrompt) ? -1 : 0;
        return Choice::target;
      } else if (key == "^") {
        if (ask_cut()) return Choice::target;
      } else if (key == "V" || key == "S") {
        view_image(state_);
        return Choice::view;
      } else if (key == "C") {
        return Choice::new_cycle;
      }
    }
  }

  // A number typed at the prompt, the prompt then blanked; "" when nothing
  // was entered.
  std::string ask_text(std::int16_t row, std::string_view prompt, std::int16_t length) {
    const std::string shown = utf8_to_cp866(prompt, '?');
    raw(shown, row, kPromptColumn, state_.ui_fg);
    std::string answer;
    edit_line(state_, answer, row, std::int16_t(kPromptColumn + shown.size()), length,
              state_.ui_fg, state_.ui_bg, -1, state_.text_status);
    blanks(kPromptBlanks, row, kPromptColumn);
    return answer;
  }

  bool ask_yes(std::int16_t row, std::string_view prompt) {
    const std::string shown = utf8_to_cp866(prompt, '?');
    raw(shown, row, kPromptColumn, state_.ui_fg);
    std::int16_t a = row, b = std::int16_t(kPromptColumn + shown.size());
    std::int16_t buttons = 0, y = 0, x = 0;
    std::string key;
    wait_event(state_, a, b, 2, kAnswerMask, buttons, y, x, 15, -1, key);
    blanks(kPromptBlanks, row, kPromptColumn);
    return key == "Y";
  }

  bool ask_factor(std::int16_t row) {
    const std::string answer = ask_text(row, kFactorPrompt, 1);
    if (answer.empty()) return false;
    const double factor = read_number(answer);
    if (factor != 2 && factor != 3 && factor != 5) return false;
    state_.scale_factor = factor;
    state_.sum_mode = ask_yes(row, kSumPrompt) ? -1 : 0;
    return true;
  }

  bool ask_size(std::string_view prompt, double& size) {
    const std::string answer = ask_text(8, prompt, 4);
    if (answer.empty()) return false;
    const double value = read_number(answer);
    if (value < 1 || value > 1024) return false;
    size = value;
    return true;
  }

  bool ask_cut() {
    const std::string answer = ask_text(8, kAnchorPrompt, 1);
    if (answer.empty()) return false;
    const double anchor = read_number(answer);
    if (anchor != 7 && anchor != 9 && anchor != 5 && anchor != 1 && anchor != 3) return false;
    state_.cut_anchor = anchor;
    return ask_size(kDxPrompt, state_.cut_dx) && ask_size(kDyPrompt, state_.cut_dy);
  }

  // E, F: the target, then the one file processed.
  void choose_target() {
    blanks(70, 13, 2);
    text(kTargetTitle, 13, 2, state_.ui_fg);
    for (;;) {
      path_ = shown_path(*state_.pc, directory_) + default_target_name();
      set_dialog_rows(14, 1);
      std::int16_t backup = 0;
      std::int16_t is_new = 0;
      DialogStatus status{};
      file_dialog(state_, 1, path_, state_.dialog_options, backup, is_new, status);
      show_dialog_message(status);
      if (status == DialogStatus::cancelled || status == DialogStatus::bad_arguments) return;
      if (status != DialogStatus::done) continue;
      state_.target_name = path_;
      state_.file_count = 1;
      state_.file_names[1] = state_.source_name;
      process_file_list(state_);
      poll_hot_key(state_);  // Alt+X during the operation: its target is finished, now the exit screen
      return;
    }
  }

  // The source's name with ".dib": for a long-named source its host name,
  // as the batch run names targets ("holiday photo.dib", not the alias's
  // "holida~1.dib"); else the 8.3 name in lower case ("pic.dib"), also for
  // a host name that the target line would read otherwise than as one name
  // of the source's directory (x\y.bmp: the "\" would lead into x).
  std::string default_target_name() const {
    std::string host = state_.pc->host_name(state_.source_name);
    host = host.substr(host.rfind('/') + 1);
    const std::string dos = name_ + (extension_ == "." ? "" : extension_);
    return same_ignoring_case(host, dos) || !typeable(host) ? name_ + ".dib" : dib_name(host);
  }

  ProgramState& state_;
  std::string path_;  // the dialog's start path, and the path it chose
  std::string directory_, name_, extension_;
  std::int16_t buttons_ = 0, y_ = 0, x_ = 0;
};

}  // namespace

void interactive_menu(ProgramState& state) { Menu(state).run(); }

}  // namespace tavir
