/*
 * Translates single characters by searching one table of pairs from its start, by key in one
 * direction and by letter in the other. Both directions hand back their argument when no pair
 * fits, so a caller cannot tell from the result alone that nothing was found. The backward search
 * passes over pairs whose key is not a Latin letter.
 */
#include "platform/text/russian_layout.h"

#include <array>
#include <cstdint>
#include <utility>

namespace tavir {
namespace {

// The key typed on a Latin keyboard and the code-page-866 character it gives.
constexpr std::array<std::pair<char, std::uint8_t>, 69> kRussianLayout{{
    {'a', 228}, {'b', 168}, {'c', 225}, {'d', 162}, {'e', 227}, {'f', 160}, {'g', 175},
    {'h', 224}, {'i', 232}, {'j', 174}, {'k', 171}, {'l', 164}, {'m', 236}, {'n', 226},
    {'o', 233}, {'p', 167}, {'q', 169}, {'r', 170}, {'s', 235}, {'t', 165}, {'u', 163},
    {'v', 172}, {'w', 230}, {'x', 231}, {'y', 173}, {'z', 239},
    {'A', 148}, {'B', 136}, {'C', 145}, {'D', 130}, {'E', 147}, {'F', 128}, {'G', 143},
    {'H', 144}, {'I', 152}, {'J', 142}, {'K', 139}, {'L', 132}, {'M', 156}, {'N', 146},
    {'O', 153}, {'P', 135}, {'Q', 137}, {'R', 138}, {'S', 155}, {'T', 133}, {'U', 131},
    {'V', 140}, {'W', 150}, {'X', 151}, {'Y', 141}, {'Z', 159},
    {'"', 157}, {'#', 58}, {'$', 59}, {'&', 46}, {'\'', 237}, {',', 161}, {'.', 238},
    {':', 134}, {';', 166}, {'<', 129}, {'>', 158}, {'@', 34}, {'[', 229}, {']', 234},
    {'^', 44}, {'{', 149}, {'}', 154},
}};

constexpr bool is_latin_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

char russian_layout(char latin) {
  for (const auto& [key, letter] : kRussianLayout)
    if (key == latin) return char(letter);
  return latin;
}

char latin_letter_key(char cp866) {
  // Without the letter test a typed "." (46) would come back as "&", whose pair gives 46. The cast
  // matters where char is signed: 172 as an integer would never equal the char with the same bits.
  for (const auto& [key, letter] : kRussianLayout)
    if (is_latin_letter(key) && char(letter) == cp866) return key;
  return cp866;
}

}  // namespace tavir
