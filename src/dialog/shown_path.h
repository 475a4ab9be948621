// shown_path: a complete DOS path as the interactive screens show it, by the
// names the user knows on the host: "C:\WORK\MYPICT~1\_~1.BMP" is shown as
// "C:\WORK\My Pictures\кот.bmp" (host text, UTF-8; the screens draw it in
// code page 866, "?" for a letter that code page lacks).
//
// shown_path(pc, dos_path)
//   dos_path  a path of drive C: from its root ("C:\...", as the dialog and
//             split_path complete paths); any other comes back as it is
//   result    the drive and every "\" as given (a final one too); each
//             component that names an existing entry whose host name is
//             not its DOS name (an alias: not only the case differs) by that
//             host name (Platform::host_name); the others as given (a DOS
//             name in the case the program writes it, a mask, a new name).
//             A host name that a typed path cannot hold (one with "*", "?",
//             "\" or a control character) stays in its DOS form, which names
//             the same entry, so that a shown path handed back to the dialog
//             as its start path leads where the DOS path does.
//
// Example (the menu's row 3, the chosen source):
//   shown_path(pc, "C:\\WORK\\holida~1.bmp")   // "C:\WORK\holiday photo.bmp"
#pragma once

#include <string>
#include <string_view>

namespace tavir {

class Platform;

std::string shown_path(Platform& pc, std::string_view dos_path);

// True for a host name that a typed path carries as that one name: no wild
// card, no "\", no control character (the byte that stands for a typed
// blank among them).
bool typeable(std::string_view host_name);

}  // namespace tavir
