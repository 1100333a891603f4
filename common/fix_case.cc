#include "common/fix_case.h"

#include "common/letter_case.h"

namespace common {

// Positions below are counted from 1, as in the description of the rules; the character
// at position i is name[i - 1].

namespace {

bool IsBasicDelimiter(char c) {
  switch (c) {
    case ' ':
    case '"':
    case '(':
    case '-':
    case '.':
    case '/':
    case '[':
      return true;
    default:
      return false;
  }
}

bool IsDelimiter(char c) { return IsBasicDelimiter(c) || c == '*' || c == ':'; }

bool IsNumeralLetter(char upper) { return upper == 'I' || upper == 'V' || upper == 'X'; }

// Pass one of both rules: strips the outer blanks and folds the case so that a letter is
// a capital exactly when it starts the name or follows a delimiter. Returns the length L.
std::size_t FoldCase(String255& name, bool (*is_delimiter)(char)) {
  // Trailing blanks.
  while (!name.empty() && name[name.size() - 1] == ' ') name.Truncate(name.size() - 1);
  // Leading blanks; blanks inside the name stay.
  while (!name.empty() && name[0] == ' ') name.EraseFront(1);
  // The first character.
  const std::size_t length = name.size();
  if (length > 0) name[0] = UpCase(name[0]);
  // Every later character.
  for (std::size_t i = 2; i <= length; ++i) {
    name[i - 1] = LowCase(name[i - 1]);
    if (is_delimiter(name[i - 2])) name[i - 1] = UpCase(name[i - 1]);
  }
  return length;
}

}  // namespace

void FixCaseBasic(String255& name) { FoldCase(name, IsBasicDelimiter); }

void FixCase(String255& name) {
  const std::size_t length = FoldCase(name, IsDelimiter);
  RomanPass(name, length);
}

void RomanPass(String255& name, std::size_t length) {
  std::size_t i = 1;
  bool word_start = true;  // W
  // The pass ends after position L.
  while (i <= length) {
    // A delimiter starts a word.
    std::size_t n = 0;
    if (IsDelimiter(name[i - 1])) word_start = true;
    // The run of numeral letters; it never steps past the last character.
    while (word_start && i < length && IsNumeralLetter(UpCase(name[i - 1]))) {
      ++n;
      ++i;
    }
    // The character that stopped the run (or the last one).
    const char c = UpCase(name[i - 1]);
    if (IsLetter(c) && !IsNumeralLetter(c)) {
      word_start = false;
    } else {
      // From one past the run's first letter through i; empty when n is 0.
      for (std::size_t k = i - n + 1; k <= i; ++k) name[k - 1] = UpCase(name[k - 1]);
    }
    // On to the next position.
    ++i;
  }
}

}  // namespace common
