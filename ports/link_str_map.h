#pragma once
// The message table: every state, status and error number of the port engine
// and the transfer engine with its English text, made from the list of
// link_codes.h, and the text lookup.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ports {

struct LinkStrEntry {
  int32_t Number;
  const char* Text;  // empty: the lookup falls back to the system's text
};

constexpr size_t kLinkStrCount = 897;
constexpr size_t kMaxErrorText = 255;

// The table, ordered by the absolute value of the number, ascending.
std::span<const LinkStrEntry> LinkStrTable();

// Text for a code, looked up by its absolute value; an entry without text or a
// number not in the table gives the system's message text with control
// characters turned into single blanks; empty when there is none. At most
// kMaxErrorText characters.
std::string LookupErrorText(int32_t code);

// LookupErrorText (code) as a zero-terminated string in the buffer, cut to fit
// size - 1 characters. Returns the buffer.
char* FormatErrorText(char* buffer, size_t size, int32_t code);

}  // namespace ports
