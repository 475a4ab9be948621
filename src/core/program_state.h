// ProgramState: what the whole run shares. The operation and its settings,
// the file list, the command line, the batch console and the tables of the
// interactive mode; each field starts with its start-up value, given by its
// member initialiser only. What belongs to one file of the run (its names,
// headers, open files, buffers, its abort status and the output it has not
// shown yet) is a FileState of its own (core/file_state.h), owned by the
// per-file driver. Tables private to one operation live in its module (the
// colour tables of the format change: convert/convert_steps.h).
//
// Who writes what:
//   - shell/ (start-up, the command line, the batch run) and menu/ (the
//     interactive mode) fill the settings and the file list; once files are
//     worked on, the run is read-only: worker threads see it as const.
//   - The batch console (console_line_open, console_progress) is written by
//     report/ on the main thread only (one file after another, or the
//     committer of the workers); workers never read it.
//   - The interactive tables (text_status, dialog_options, the font, the
//     mouse, the list widget's save tables, the hot key) belong to the
//     interactive mode and the screen layers below it, which run on the main
//     thread only.
//
// Conventions of the record:
//  - flags are 0 (false) and -1 (true), also when the field is a double;
//  - sizes, factors and anchors that hold whole numbers are doubles;
//  - tables indexed from 1 keep their slot 0 unused (file_names, mouse_pairs);
//  - strings hold code-page-866 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/bmp_header.h"
#include "platform/platform.h"

namespace tavir {

struct ProgramState;
struct WorkerHooks;  // driver/run_workers.h
using HotKeyHandler = void (*)(ProgramState&);

// The batch list holds as many names as its 16-bit count can.
inline constexpr int kMaxListFiles = 32767;
inline constexpr int kMaxMixFiles = 16;

struct ProgramState {
  Platform* pc = nullptr;  // the machine; set once before anything runs

  std::int16_t interactive = 0;  // -1 interactive mode
  std::string operation;         // "/" "*" "-" "^" "&"; "V" "S" "C" interactive
  double scale_factor = 0;
  double sum_mode = 0;           // -1 block means ("summary"), 0 one pixel per block
  std::int16_t gray = 0;         // -1 shades of gray
  double cut_anchor = 0;         // 7 9 5 1 3, as on the numeric keypad
  double cut_dx = 0;
  double cut_dy = 0;
  // The source name or mask and the target as the user gave them (the
  // interactive mode: the chosen source and target).
  std::string source_name;
  std::string target_name;
  // Slots 1..file_count; the batch run takes up to list_limit names.
  std::vector<std::string> file_names = std::vector<std::string>(2);
  // The host name the batch run's listing found for each slot of file_names
  // (FindEntry::host_name): the file that slot opens. Empty when the list
  // comes from elsewhere (the interactive mode's one chosen file).
  std::vector<std::string> file_hosts;
  std::int16_t file_count = 0;
  int list_limit = kMaxListFiles;  // lowered by tests only
  // Files a batch run works on at once (--jobs=N, TAVIR_JOBS=N): 0 as many
  // as CPUs are available to the process, 1 one file after another on the
  // main thread. Set by the shell before the run, read by the batch run.
  int jobs = 0;
  WorkerHooks* worker_hooks = nullptr;  // tests only: where the workers are

  // Batch console: progress has left the console line open (no line end
  // yet), with this text last written on it.
  bool console_line_open = false;
  std::string console_progress;
  std::int16_t ui_fg = 15;
  std::int16_t ui_bg = 0;
  std::int16_t text_status = 0;
  std::string command_line;        // upper case: what the parser reads
  std::string command_line_typed;  // the same text as typed (same positions): names keep their case
  // The option string of the file dialog: bytes 4 and 8 (counting from 1) are
  // set before each call; the dialog keeps its last list positions in it.
  // Used by the interactive mode.
  std::string dialog_options{'\xff', '\x00', '\x0f', '\x03', '\x02', '\xc1', '\x0a', '\x03',
                             '\x01', '\xfe', '\xfe', '\x00', '\x00', '\x01', '\x01', '\x01',
                             '\x00', '\x00', '\x00', '\xff', '\x7f', '\x7f', '\x01'};

  // Alt+X: bound at start-up, enabled only in interactive mode; held while
  // an operation finishes its target (core/hot_key.h).
  bool hot_key_enabled = false;
  HotKeyHandler hot_key_handler = nullptr;
  bool hot_key_held = false;

  // Graphic font: 256 glyphs of glyph_words words (two pixel rows a word).
  std::array<std::uint16_t, 2048> font_table{};
  std::int16_t glyph_words = 8;

  // Mouse: set by the start-up reset; pairs packed as first * 2000 + second.
  std::int16_t mouse_present = 0;
  std::array<std::int32_t, 6> mouse_pairs{};  // slots 1..5

  // Save tables of the list widget of the interactive mode: the screen areas
  // that nested lists cover, stacked one behind the other by nesting level
  // (text cells and packed graphics pixels, whether a level holds an area,
  // and where each level's area starts). Slots 0 to 9; a save in slot
  // `level` sets the start of slot `level` + 1, so the start tables have an
  // 11th entry for a save at level 9.
  std::array<std::int16_t, 41> text_save{};
  std::array<std::int16_t, 33> graphics_save{};
  std::array<std::int16_t, 10> text_used{};
  std::array<std::int16_t, 10> graphics_used{};
  std::array<std::int16_t, 11> text_start{};
  std::array<std::int16_t, 11> graphics_start{};
};

}  // namespace tavir
