#pragma once
// Send modes, command strings with their type prefixes, the escape expander
// (with its marks in an editor) and the hexadecimal rule.
//
// Byte results are GBK, as they go on the wire. Texts handed in as std::string
// are UTF-8 unless the name says GBK.
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace commwin {

// The item index of the send-mode selector is the send mode everywhere.
enum SendMode : int {
  smText = 0,    // "[S]" plain text, byte for byte
  smHex = 1,     // "[H]" hexadecimal text
  smEscape = 2,  // "[T]" text with escapes
  smScript = 3,  // "[P]" C script, run instead of sent
};
constexpr int kSendModeCount = 4;

struct SendModeInfo {
  const char* item_text;  // text of the selector item
  int image;              // image index of the item
  const char* prefix;     // command-string prefix
};

// Selector item of a send mode; a mode out of range gives the text mode's.
const SendModeInfo& SendModeItem(int mode);

// "[S]", "[H]", "[T]" or "[P]"; a mode out of range gives "[S]".
const char* SendModePrefix(int mode);

// Send mode of a command string's first three characters (upper or lower
// case): "[S]" 0, "[H]" 1, "[T]" 2, "[P]" 3, anything else 0.
int SendModeOfPrefix(std::string_view command);

// Prefix of the mode followed by the content, no separator.
std::string MakeCommandString(int mode, std::string_view content);

// Everything after the third character (empty for a shorter text).
std::string CommandContent(std::string_view command);

// A command as the command tree reads it.
struct TreeCommand {
  std::string cmd;  // content, every line feed preceded by a carriage return
  char kind = 'S';  // S, H, T, P, R or M
  int image = 3;    // image index of the tree node
};

// Reads a command string for the command tree: the prefix is compared in upper
// case; a text of fewer than four characters or with an unknown prefix becomes
// "ERROR" of kind S with image 3. A node with children gets image 0, or 8 for
// kind R.
TreeCommand ReadTreeCommand(std::string_view command, bool has_children);

// ---- Escape marks ----

// Background colours of the escape view, as 0xRRGGBB.
constexpr uint32_t kEscapeValidColour = 0x00FF00;    // lime
constexpr uint32_t kEscapeInvalidColour = 0xFF0000;  // red
constexpr uint32_t kEscapePlainColour = 0xFFFFFF;    // white

// An editor whose text the expander marks. Positions are in the units of the
// expander that marks it: bytes for ExpandEscapes, characters (code points)
// for ExpandEscapesWide. Ranges are half-open [start, end).
class EscapeMarkTarget {
 public:
  virtual ~EscapeMarkTarget() = default;
  virtual int TextLength() const = 0;
  virtual int CaretPosition() const = 0;
  // Puts the caret at pos with an empty selection.
  virtual void SetCaretPosition(int pos) = 0;
  virtual void SetBackground(int start, int end, uint32_t rgb) = 0;

  // End of the escape marked last; the expanders reset it to 0.
  int PreviousMarkEnd = 0;
};

// Colours one escape lime (red when invalid) from its "\" up to end, the text
// between the previous escape and this one and from end to the end of the
// editor white, remembers end and restores the caret. Nothing without editor.
void MarkEscapeRange(EscapeMarkTarget* editor, bool invalid, int start, int end);

// Expands \\, \r, \n (either case), \x with one or two hexadecimal digits, and
// \ with up to three decimal digits (at most 255). "\" and "\x" at the very end
// are dropped, "\x" before a non-digit is dropped, "\" before any other
// character leaves that character. text is GBK; a two-byte character is one
// unit (its second byte may be 0x5C and is not an escape). Marks escapes in the
// editor when one is given (byte positions): valid ones lime, invalid ones and
// the dropped "\" or "\x" at the end red, the rest white (old marks go); the
// result is the same either way.
std::string ExpandEscapes(EscapeMarkTarget* editor, std::string_view text);

// The same rules on Unicode text, marks at character positions; literal text
// becomes GBK, each escape value is one byte of the result.
std::string ExpandEscapesWide(EscapeMarkTarget* editor, const QString& text);

// ---- Hexadecimal text ----

inline constexpr const char* kHexFormatError = "十六进制数据格式错误！";

struct HexParseResult {
  std::string bytes;    // bytes parsed (up to a bad pair)
  std::string display;  // each pair as typed followed by a blank
  bool ok = true;       // false when a bad pair stopped the parse
  std::string error;    // when !ok: kHexFormatError followed by the bad pair
  std::string bad_pair;  // the pair as typed
  int bad_pair_number = 0;  // from 1
  int bad_position = 0;     // character of the text where the pair starts, from 1
};

// Removes blanks, carriage returns and line feeds, then reads pairs of
// hexadecimal digits from the left; a final odd character is ignored. A pair
// that is not two hexadecimal digits stops the parse with kHexFormatError and
// names that pair and where it starts. text is UTF-8; pairs and positions
// count characters.
HexParseResult ParseHexText(std::string_view text);

// Upper-case hexadecimal pairs each followed by a blank ("0D 0A ").
std::string HexPairs(std::string_view bytes);

}  // namespace commwin
