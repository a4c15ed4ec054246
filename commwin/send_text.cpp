#include "commwin/send_text.h"

#include <QList>
#include <vector>

#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"

namespace commwin {
namespace {

constexpr SendModeInfo kSendModes[kSendModeCount] = {
    {"文本发送模式", 1, "[S]"},
    {"HEX发送模式", 2, "[H]"},
    {"转义发送模式", 6, "[T]"},
    {"脚本程序模式", 7, "[P]"},
};

struct TreeKind {
  char letter;
  int image;
};
constexpr TreeKind kTreeKinds[] = {{'S', 1}, {'H', 2}, {'T', 6}, {'P', 7}, {'R', 11}, {'M', 9}};

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Byte length of the first n UTF-8 characters of s (all of s when shorter);
// count receives the number of characters found.
size_t utf8_prefix(std::string_view s, size_t n, size_t* count = nullptr) {
  size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    ++i;
    while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  if (count) *count = chars;
  return i;
}

// Upper-case letter of a "[X]" prefix, or 0.
char prefix_letter(std::string_view s) {
  if (s.size() < 3 || s[0] != '[' || s[2] != ']') return 0;
  return upper(s[1]);
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  return -1;
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The escape walk over a sequence of characters. Only ASCII characters take
// part in escapes; the emitter writes literal characters and escape values.
// pos maps a character index to the position marks use (size n + 1).
template <class Emitter>
void expand(const std::vector<char32_t>& ch, const std::vector<int>& pos, Emitter& out,
            EscapeMarkTarget* editor) {
  if (editor) {
    editor->PreviousMarkEnd = 0;
    editor->SetBackground(0, editor->TextLength(), kEscapePlainColour);
  }
  const size_t n = ch.size();
  auto mark = [&](bool invalid, size_t from, size_t to) {
    MarkEscapeRange(editor, invalid, pos[from], pos[to]);
  };
  size_t i = 0;
  while (i < n) {
    const char32_t c = ch[i];
    if (c != '\\') {
      out.literal(c);
      ++i;
      continue;
    }
    const size_t start = i;
    if (i + 1 >= n) {  // a lone "\" at the end is dropped
      mark(true, start, n);
      break;
    }
    const char32_t d = ch[i + 1];
    if (d == '\\') {
      out.byte('\\');
      mark(false, start, i + 2);
      i += 2;
    } else if (d == 'r' || d == 'R') {
      out.byte(13);
      mark(false, start, i + 2);
      i += 2;
    } else if (d == 'n' || d == 'N') {
      out.byte(10);
      mark(false, start, i + 2);
      i += 2;
    } else if (d == 'x' || d == 'X') {
      if (i + 2 >= n) {  // "\x" at the end is dropped
        mark(true, start, n);
        break;
      }
      int value = hex_value(ch[i + 2]);
      if (value < 0) {  // "\x" dropped, the walk goes on at the next character
        mark(true, start, i + 2);
        i += 2;
        continue;
      }
      size_t j = i + 3;
      if (j < n && hex_value(ch[j]) >= 0) value = value * 16 + hex_value(ch[j++]);
      out.byte(uint8_t(value));
      mark(false, start, j);
      i = j;
    } else if (is_digit(d)) {
      int value = int(d - '0');
      size_t j = i + 2;
      if (j < n && is_digit(ch[j])) {
        value = value * 10 + int(ch[j++] - '0');
        if (j < n && is_digit(ch[j]) && value * 10 + int(ch[j] - '0') <= 255)
          value = value * 10 + int(ch[j++] - '0');
      }
      out.byte(uint8_t(value));
      mark(false, start, j);
      i = j;
    } else {  // any other character stands for itself
      out.literal(d);
      mark(true, start, i + 2);
      i += 2;
    }
  }
}

// Characters of GBK text: an ASCII or lone byte is its value, a two-byte
// character is 0x10000 | lead << 8 | trail.
constexpr char32_t kPairFlag = 0x10000;

struct ByteEmitter {
  std::string out;
  void literal(char32_t c) {
    if (c & kPairFlag) {
      out.push_back(char((c >> 8) & 0xFF));
      out.push_back(char(c & 0xFF));
    } else {
      out.push_back(char(c));
    }
  }
  void byte(uint8_t b) { out.push_back(char(b)); }
};

// Literal characters gather in a run that becomes GBK in one go.
struct WideEmitter {
  std::string out;
  std::u32string run;
  void literal(char32_t c) { run.push_back(c); }
  void byte(uint8_t b) {
    flush();
    out.push_back(char(b));
  }
  void flush() {
    if (run.empty()) return;
    out += plat::qstring_to_gbk(QString::fromUcs4(run.data(), qsizetype(run.size())));
    run.clear();
  }
};

}  // namespace

const SendModeInfo& SendModeItem(int mode) {
  return kSendModes[mode >= 0 && mode < kSendModeCount ? mode : 0];
}

const char* SendModePrefix(int mode) { return SendModeItem(mode).prefix; }

int SendModeOfPrefix(std::string_view command) {
  switch (prefix_letter(command)) {
    case 'H': return smHex;
    case 'T': return smEscape;
    case 'P': return smScript;
    default: return smText;
  }
}

std::string MakeCommandString(int mode, std::string_view content) {
  std::string s = SendModePrefix(mode);
  s.append(content);
  return s;
}

std::string CommandContent(std::string_view command) {
  size_t chars = 0;
  const size_t at = utf8_prefix(command, 3, &chars);
  if (chars < 3) return {};
  return std::string(command.substr(at));
}

TreeCommand ReadTreeCommand(std::string_view command, bool has_children) {
  TreeCommand result;
  size_t chars = 0;
  utf8_prefix(command, 4, &chars);
  const char letter = chars >= 4 ? prefix_letter(command) : 0;
  const TreeKind* kind = nullptr;
  for (const TreeKind& k : kTreeKinds)
    if (k.letter == letter) kind = &k;
  if (!kind) {
    result.cmd = "ERROR";
    result.kind = 'S';
    result.image = 3;
  } else {
    result.kind = kind->letter;
    result.image = kind->image;
    // A line feed gets a carriage return unless it has one already.
    const std::string_view content = command.substr(3);
    result.cmd.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
      if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r')) result.cmd.push_back('\r');
      result.cmd.push_back(content[i]);
    }
  }
  if (has_children) result.image = result.kind == 'R' ? 8 : 0;
  return result;
}

void MarkEscapeRange(EscapeMarkTarget* editor, bool invalid, int start, int end) {
  if (!editor) return;
  const int caret = editor->CaretPosition();
  editor->SetBackground(start, end, invalid ? kEscapeInvalidColour : kEscapeValidColour);
  if (editor->PreviousMarkEnd < start)
    editor->SetBackground(editor->PreviousMarkEnd, start, kEscapePlainColour);
  const int length = editor->TextLength();
  if (end < length) editor->SetBackground(end, length, kEscapePlainColour);
  editor->PreviousMarkEnd = end;
  editor->SetCaretPosition(caret);
}

std::string ExpandEscapes(EscapeMarkTarget* editor, std::string_view text) {
  std::vector<char32_t> ch;
  std::vector<int> pos;
  ch.reserve(text.size());
  pos.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    pos.push_back(int(i));
    if (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) {
      const uint8_t t = uint8_t(text[i + 1]);
      if (t >= 0x40 && t <= 0xFE && t != 0x7F) {
        ch.push_back(kPairFlag | char32_t(b) << 8 | t);
        i += 2;
        continue;
      }
    }
    ch.push_back(b);
    ++i;
  }
  pos.push_back(int(text.size()));
  ByteEmitter out;
  expand(ch, pos, out, editor);
  return std::move(out.out);
}

std::string ExpandEscapesWide(EscapeMarkTarget* editor, const QString& text) {
  const QList<uint> ucs = text.toUcs4();
  std::vector<char32_t> ch(ucs.begin(), ucs.end());
  std::vector<int> pos(ch.size() + 1);
  for (size_t i = 0; i < pos.size(); ++i) pos[i] = int(i);
  WideEmitter out;
  expand(ch, pos, out, editor);
  out.flush();
  return std::move(out.out);
}

HexParseResult ParseHexText(std::string_view text) {
  // Characters left after removing blanks and line ends, as UTF-8 slices.
  std::vector<std::string_view> chars;
  std::vector<int> positions;  // of each kept character in the text, from 1
  int position = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8_prefix(text.substr(i), 1);
    const char c = text[i];
    ++position;
    if (!(len == 1 && (c == ' ' || c == '\r' || c == '\n'))) {
      chars.push_back(text.substr(i, len));
      positions.push_back(position);
    }
    i += len;
  }
  HexParseResult result;
  const size_t pairs = chars.size() / 2;
  result.bytes.reserve(pairs);
  for (size_t k = 0; k < pairs; ++k) {
    const std::string_view a = chars[2 * k], b = chars[2 * k + 1];
    const int hi = a.size() == 1 ? hex_value(char32_t(uint8_t(a[0]))) : -1;
    const int lo = b.size() == 1 ? hex_value(char32_t(uint8_t(b[0]))) : -1;
    if (hi < 0 || lo < 0) {
      result.ok = false;
      result.bad_pair = std::string(a) + std::string(b);
      result.bad_pair_number = int(k) + 1;
      result.bad_position = positions[2 * k];
      result.error = std::string(kHexFormatError) + "第" + std::to_string(k + 1) + "组“" +
                     result.bad_pair + "”（从第" + std::to_string(result.bad_position) +
                     "个字符起）不是两位十六进制数字。";
      break;
    }
    result.bytes.push_back(char(hi * 16 + lo));
    result.display.append(a).append(b).push_back(' ');
  }
  return result;
}

std::string HexPairs(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
    s.push_back(' ');
  }
  return s;
}

}  // namespace commwin
