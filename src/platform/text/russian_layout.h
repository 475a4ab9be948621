// The Russian keyboard layout: the one table of the keys a Latin keyboard
// types and the code-page-866 characters the layout puts on them, read both
// ways.
//
//  - russian_layout(c): what key c gives under the layout (Scroll Lock on):
//    q -> "й" (169), Q -> "Й" (137), [ -> "х", @ -> '"', ^ -> ","; 69 keys,
//    every other character stays as it is.
//  - latin_letter_key(c): a Cyrillic letter that the layout puts on a Latin
//    letter key comes back as that Latin letter, in the case of the key
//    ("м" 172 -> v, "М" 140 -> V): so a letter typed on a desktop set to a
//    Russian layout chooses what its key chooses. Every other character
//    (Latin letters, digits, "х" on "[", "ж" on ";", punctuation) stays as
//    it is. Derived from the same table.
//
// Example:
//   russian_layout('c') == '\xe1'              // "с"
//   latin_letter_key('\xe1') == 'c'
//   latin_letter_key(russian_layout(';')) == '\xa6'   // "ж" is on no letter key
#pragma once

namespace tavir {

char russian_layout(char latin);
char latin_letter_key(char cp866);

}  // namespace tavir
