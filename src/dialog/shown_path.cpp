/*
 * Puts host names into a DOS path by pairing the parts of two paths in order. The path without its
 * drive goes to the platform, both forms are cut at their separators, and each non-empty DOS part
 * takes the next host part. The pairing holds only while both sides have equally many names.
 */
#include "dialog/shown_path.h"

#include <vector>

#include "platform/platform.h"
#include "platform/text/dos_chars.h"

namespace tavir {
namespace {

// The parts are views into text, which must outlive them. A final separator yields an empty last
// part: "WORK\" gives "WORK" and "".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find(separator, from);
    parts.push_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return parts;
    from = end + 1;
  }
}

}  // namespace

bool typeable(std::string_view host_name) {
  // Without the unsigned cast, UTF-8 bytes above 0x7F could compare as negative and Cyrillic names
  // would be refused.
  for (const char c : host_name)
    if (c == '*' || c == '?' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

std::string shown_path(Platform& pc, std::string_view dos_path) {
  const bool from_root_of_c = dos_path.size() >= 3 && (dos_path[0] == 'C' || dos_path[0] == 'c') &&
                              dos_path[1] == ':' && dos_path[2] == '\\';
  if (!from_root_of_c) return std::string(dos_path);
  // From the root without the drive, the host shows one name a component
  // ("/WORK/My Pictures/кот.bmp"; empty components are left out).
  const std::string host = pc.host_name(dos_path.substr(2));
  const std::vector<std::string_view> dos = split(dos_path.substr(3), '\\');
  std::vector<std::string_view> shown = split(std::string_view(host).substr(host.empty() ? 0 : 1), '/');
  std::erase(shown, std::string_view());
  std::size_t named = 0;
  for (const std::string_view c : dos)
    if (!c.empty()) ++named;
  if (shown.size() != named) return std::string(dos_path);  // not one name a component: as it is

  std::string out(dos_path.substr(0, 3));
  std::size_t next = 0;
  for (std::size_t i = 0; i < dos.size(); ++i) {
    if (i > 0) out += '\\';
    // An empty part takes no host name, so next stays in step and doubled or final separators
    // survive.
    if (dos[i].empty()) continue;
    const std::string_view name = shown[next++];
    out += typeable(name) && !same_ignoring_case(name, dos[i]) ? name : dos[i];
  }
  return out;
}

}  // namespace tavir
