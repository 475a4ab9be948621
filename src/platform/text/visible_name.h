// A file name as it may be shown on a terminal or written to a log: every
// byte that could command the terminal or break the line is written as an
// escape, so a message that carries a name stays one line of plain text,
// whatever the name holds.
//
//  - Control bytes (0x00 to 0x1F, 0x7F) become C escapes: \a \b \t \n \v
//    \f \r by their letters, every other one as three octal digits (ESC is
//    \033, DEL \177).
//  - The C1 controls U+0080 to U+009F, which a UTF-8 terminal obeys as
//    commands, show the octal escapes of their two bytes (U+009B is
//    \302\233); so does every byte that is not part of a well-formed UTF-8
//    character (next_utf8 in cp866.h: a broken piece, an overlong form, a
//    surrogate, a value past U+10FFFF).
//  - A backslash stays as it is (DOS paths are shown with theirs), so a name
//    that holds a backslash followed by what looks like an escape reads
//    back ambiguously; such names do no harm to a terminal.
//  - Everything else, any other UTF-8 character included, stays as it is.
//
// Example:
//   visible_name("a\x1b]0;x\x07.bmp") == "a\\033]0;x\\a.bmp"
//   visible_name("two\nlines") == "two\\nlines"
//   visible_name("фото.bmp") == "фото.bmp", visible_name("\xff.bmp") == "\\377.bmp"
#pragma once

#include <string>
#include <string_view>

namespace tavir {

std::string visible_name(std::string_view name);

}  // namespace tavir
