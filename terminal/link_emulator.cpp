#include "terminal/link_emulator.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/text/gbk_qt.h"
#include "platform/ui/term_canvas.h"
#include "terminal/link_terminal.h"

namespace {

// One pair per terminal; main thread only.
struct Pair {
  TLinkCustomTerminal* terminal;
  TLinkTerminalEmulator* emulator;
};
std::vector<Pair>& pairs() {
  static std::vector<Pair> list;
  return list;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// The one code point of a UTF-8 text, or -1 when it holds another count.
long single_code_point(const std::string& s) {
  if (s.empty()) return -1;
  auto b = [&](size_t i) { return uint8_t(s[i]); };
  size_t len = b(0) < 0x80 ? 1 : b(0) < 0xE0 ? 2 : b(0) < 0xF0 ? 3 : 4;
  if (s.size() != len) return -1;
  long cp = len == 1 ? b(0) : len == 2 ? (b(0) & 0x1F) : len == 3 ? (b(0) & 0x0F) : (b(0) & 0x07);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (b(i) & 0x3F);
  return cp;
}

constexpr long kKeptFirst = 0xF780, kKeptLast = 0xF87F;  // undecodable bytes

// Box-drawing characters of the IBM PC set as the weights of their four arms
// (up, down, left, right; 0 none, 1 single, 2 double), two bits each.
constexpr uint8_t arms(int u, int d, int l, int r) { return uint8_t(u | d << 2 | l << 4 | r << 6); }
uint8_t box_arms(char16_t ch) {
  switch (ch) {
    case 0x2500: return arms(0, 0, 1, 1);
    case 0x2502: return arms(1, 1, 0, 0);
    case 0x250C: return arms(0, 1, 0, 1);
    case 0x2510: return arms(0, 1, 1, 0);
    case 0x2514: return arms(1, 0, 0, 1);
    case 0x2518: return arms(1, 0, 1, 0);
    case 0x251C: return arms(1, 1, 0, 1);
    case 0x2524: return arms(1, 1, 1, 0);
    case 0x252C: return arms(0, 1, 1, 1);
    case 0x2534: return arms(1, 0, 1, 1);
    case 0x253C: return arms(1, 1, 1, 1);
    case 0x2550: return arms(0, 0, 2, 2);
    case 0x2551: return arms(2, 2, 0, 0);
    case 0x2552: return arms(0, 1, 0, 2);
    case 0x2553: return arms(0, 2, 0, 1);
    case 0x2554: return arms(0, 2, 0, 2);
    case 0x2555: return arms(0, 1, 2, 0);
    case 0x2556: return arms(0, 2, 1, 0);
    case 0x2557: return arms(0, 2, 2, 0);
    case 0x2558: return arms(1, 0, 0, 2);
    case 0x2559: return arms(2, 0, 0, 1);
    case 0x255A: return arms(2, 0, 0, 2);
    case 0x255B: return arms(1, 0, 2, 0);
    case 0x255C: return arms(2, 0, 1, 0);
    case 0x255D: return arms(2, 0, 2, 0);
    case 0x255E: return arms(1, 1, 0, 2);
    case 0x255F: return arms(2, 2, 0, 1);
    case 0x2560: return arms(2, 2, 0, 2);
    case 0x2561: return arms(1, 1, 2, 0);
    case 0x2562: return arms(2, 2, 1, 0);
    case 0x2563: return arms(2, 2, 2, 0);
    case 0x2564: return arms(0, 1, 2, 2);
    case 0x2565: return arms(0, 2, 1, 1);
    case 0x2566: return arms(0, 2, 2, 2);
    case 0x2567: return arms(1, 0, 2, 2);
    case 0x2568: return arms(2, 0, 1, 1);
    case 0x2569: return arms(2, 0, 2, 2);
    case 0x256A: return arms(1, 1, 2, 2);
    case 0x256B: return arms(2, 2, 1, 1);
    case 0x256C: return arms(2, 2, 2, 2);
    default: return 0;
  }
}

// Draws line and block characters so that they join the neighbouring cells
// exactly; false for any other character.
bool draw_box(QPainter& p, const QRect& cell, char16_t ch, const QColor& color) {
  const int x = cell.left(), y = cell.top(), w = cell.width(), h = cell.height();
  switch (ch) {
    case 0x2588: p.fillRect(cell, color); return true;                         // full block
    case 0x2580: p.fillRect(QRect(x, y, w, h / 2), color); return true;         // upper half
    case 0x2584: p.fillRect(QRect(x, y + h / 2, w, h - h / 2), color); return true;
    case 0x258C: p.fillRect(QRect(x, y, w / 2, h), color); return true;         // left half
    case 0x2590: p.fillRect(QRect(x + w / 2, y, w - w / 2, h), color); return true;
    case 0x2591: p.fillRect(cell, QBrush(color, Qt::Dense6Pattern)); return true;  // shades
    case 0x2592: p.fillRect(cell, QBrush(color, Qt::Dense4Pattern)); return true;
    case 0x2593: p.fillRect(cell, QBrush(color, Qt::Dense2Pattern)); return true;
    default: break;
  }
  const uint8_t a = box_arms(ch);
  if (!a) return false;
  const int cx = x + (w - 1) / 2, cy = y + (h - 1) / 2;
  auto hline = [&](int x1, int x2, int yy) { p.fillRect(QRect(std::min(x1, x2), yy, std::abs(x2 - x1) + 1, 1), color); };
  auto vline = [&](int y1, int y2, int xx) { p.fillRect(QRect(xx, std::min(y1, y2), 1, std::abs(y2 - y1) + 1), color); };
  const int up = a & 3, down = (a >> 2) & 3, left = (a >> 4) & 3, right = (a >> 6) & 3;
  // Single arms run along the centre lines; double arms one pixel either side.
  auto vertical = [&](int weight, int y1, int y2) {
    if (weight == 1) vline(y1, y2, cx);
    if (weight == 2) {
      vline(y1, y2, cx - 1);
      vline(y1, y2, cx + 1);
    }
  };
  auto horizontal = [&](int weight, int x1, int x2) {
    if (weight == 1) hline(x1, x2, cy);
    if (weight == 2) {
      hline(x1, x2, cy - 1);
      hline(x1, x2, cy + 1);
    }
  };
  vertical(up, y, cy);
  vertical(down, cy, y + h - 1);
  horizontal(left, x, cx);
  horizontal(right, cx, x + w - 1);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// GBK text in cells

bool TLinkGbkWriter::IsPair(uint8_t lead, uint8_t trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return false;
  const char bytes[2] = {char(lead), char(trail)};
  long cp = single_code_point(plat::gbk_decode(std::string_view(bytes, 2)));
  return cp >= 0 && !(cp >= kKeptFirst && cp <= kKeptLast);
}

void TLinkGbkWriter::Write(TLinkTerminalBuffer& buffer, uint8_t b) {
  if (b < 0x80 && !decoder_.pending()) {
    buffer.WriteChar(b);
    return;
  }
  const bool hadLead = decoder_.pending();
  std::string out = decoder_.push(&b, 1);
  if (decoder_.pending()) {  // b is a lead byte; its partner decides
    if (hadLead) buffer.WriteChar(lead_);
    lead_ = b;
    return;
  }
  if (!hadLead) {
    buffer.WriteChar(b);
    return;
  }
  long cp = single_code_point(out);
  if (cp < 0 || (cp >= kKeptFirst && cp <= kKeptLast)) {
    // Not one character: the lead byte stands alone and b starts afresh.
    buffer.WriteChar(lead_);
    Write(buffer, b);
    return;
  }
  // Both cells on one row: a character that would start in the last column
  // moves to the next row first.
  if (!buffer.PendingWrap() && buffer.UseAutoWrap() && buffer.CursorBufferCol() == buffer.ColCount() - 1)
    buffer.WriteChar(buffer.GetDefChar());
  buffer.WriteChar(lead_);
  buffer.WriteChar(b);
}

void TLinkGbkWriter::Flush(TLinkTerminalBuffer& buffer) {
  if (!decoder_.pending()) return;
  decoder_.flush();
  buffer.WriteChar(lead_);
}

// ---------------------------------------------------------------------------
// Command parameters

const TLinkEmuCommandParamsItem* TLinkEmuCommandParams::Find(const std::string& name, int position) const {
  for (const auto& item : items_)
    if (item.Name == name) return &item;
  if (position >= 0 && position < Count()) return &items_[size_t(position)];
  return nullptr;
}

bool TLinkEmuCommandParams::GetBool(const std::string& name, int position, bool def) const {
  const auto* item = Find(name, position);
  if (!item) return def;
  std::string v = lower(item->Value);
  if (v == "t" || v == "true" || v == "1" || v == "on" || v == "yes") return true;
  if (v == "f" || v == "false" || v == "0" || v == "off" || v == "no") return false;
  return def;
}

int TLinkEmuCommandParams::GetInt(const std::string& name, int position, int def) const {
  const auto* item = Find(name, position);
  if (!item || item->Value.empty()) return def;
  char* end = nullptr;
  long v = std::strtol(item->Value.c_str(), &end, 10);
  if (!end || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return def;
  return int(v);
}

std::string TLinkEmuCommandParams::GetString(const std::string& name, int position,
                                             const std::string& def) const {
  const auto* item = Find(name, position);
  return item ? item->Value : def;
}

// ---------------------------------------------------------------------------
// TLinkTerminalEmulator

TLinkTerminalEmulator::TLinkTerminalEmulator(plat::Component* owner,
                                             std::unique_ptr<TLinkTerminalBuffer> buffer, bool builtIn)
    : ports::TLinkBaseComponent(owner), buffer_(std::move(buffer)), builtIn_(builtIn) {
  buffer_->OnCursorMoved = [this](TLinkTerminalBuffer* b, int row, int col) { CursorMoved(b, row, col); };
}

TLinkTerminalEmulator::~TLinkTerminalEmulator() {
  if (!builtIn_ && terminal_ && plat::Component::Alive(terminalId_)) SetTerminal(nullptr);
  if (terminal_) unpairRaw();
  buffer_->OnCursorMoved = nullptr;
}

TLinkTerminalEmulator* TLinkTerminalEmulator::PairedWith(const TLinkCustomTerminal* terminal) {
  for (const Pair& p : pairs())
    if (p.terminal == terminal) return p.emulator;
  return nullptr;
}

void TLinkTerminalEmulator::pairRaw(TLinkCustomTerminal* terminal) {
  terminal_ = terminal;
  terminalId_ = terminal ? terminal->Id() : 0;
  if (terminal && !builtIn_) {
    auto& list = pairs();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Pair& p) { return p.terminal == terminal; }),
               list.end());
    list.push_back({terminal, this});
  }
  TerminalChanged();
}

void TLinkTerminalEmulator::unpairRaw() {
  auto& list = pairs();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Pair& p) { return p.emulator == this; }),
             list.end());
  terminal_ = nullptr;
  terminalId_ = 0;
  TerminalChanged();
}

void TLinkTerminalEmulator::SetTerminal(TLinkCustomTerminal* terminal) {
  if (terminal == terminal_) return;
  if (builtIn_) {
    pairRaw(terminal);
    return;
  }
  if (terminal_) {
    TLinkCustomTerminal* old = terminal_;
    if (plat::Component::Alive(terminalId_) && old->Emulator() == this)
      old->SetEmulator(nullptr);  // the old terminal goes back to its own TTY emulator
    if (terminal_) unpairRaw();
  }
  if (terminal) terminal->SetEmulator(this);  // pairs through pairRaw
}

bool TLinkTerminalEmulator::NeedsRepaint() {
  bool moved = buffer_->HasCursorMoved();
  return buffer_->HasDisplayChanged() || moved;
}

void TLinkTerminalEmulator::SendChar(uint8_t c, bool echo, TLinkCharSource source) {
  if (!terminal_) return;
  if (echo && terminal_->HalfDuplex) ProcessBlock(&c, 1, source);
  ports::TLinkCustomComPort* port = terminal_->ComPort();
  if (port && port->Open()) port->WriteChar(char(c));
}

std::string TLinkTerminalEmulator::ProcessCharHook(uint8_t c, TLinkCharSource source) {
  std::string replace(1, char(c));
  Commands.Clear();
  if (OnProcessChar) OnProcessChar(this, c, replace, Commands, source);
  ExecuteCommands();
  return replace;
}

bool TLinkTerminalEmulator::IsPrimaryTerminal() const {
  if (!terminal_) return false;
  ports::TLinkCustomComPort* port = terminal_->ComPort();
  return port && port->PrimaryTerminal == terminal_;
}

void TLinkTerminalEmulator::WriteReply(const std::string& text) {
  if (IsPrimaryTerminal()) terminal_->ComPort()->WriteReply(text);
}

void TLinkTerminalEmulator::Bell() { plat::TermBeep(); }

void TLinkTerminalEmulator::FillScreenWithE() {
  uint8_t def = buffer_->GetDefChar();
  buffer_->SetDefChar('E');
  buffer_->ClearScreen();
  buffer_->SetDefChar(def);
}

void TLinkTerminalEmulator::SaveCursor() {
  saved_.attrs = buffer_->GetCharAttrs();
  saved_.back = buffer_->GetBackColor();
  saved_.charSet = buffer_->GetCharSet();
  saved_.col = buffer_->GetCursorCol();
  saved_.fore = buffer_->GetForeColor();
  saved_.row = buffer_->GetCursorRow();
}

void TLinkTerminalEmulator::RestoreCursor() {
  buffer_->SetCharAttrs(saved_.attrs);
  buffer_->SetBackColor(saved_.back);
  buffer_->SetCharSet(saved_.charSet);
  buffer_->SetCursorCol(saved_.col);
  buffer_->SetForeColor(saved_.fore);
  buffer_->SetCursorRow(saved_.row);
}

void TLinkTerminalEmulator::CursorMoved(TLinkTerminalBuffer* sender, int row, int col) {
  if (terminal_) terminal_->CursorMovedNotify(sender, row, col);
}

void TLinkTerminalEmulator::ExecuteCommands() {
  // A command may add to the list (through a nested OnProcessChar); run what is there now.
  const int n = Commands.Count();
  for (int i = 0; i < n && i < Commands.Count(); ++i) {
    TLinkEmuCommandListItem item = Commands.Items(i);
    ExecuteCommand(item);
  }
}

void TLinkTerminalEmulator::ExecuteCommand(const TLinkEmuCommandListItem& item) {
  TLinkTerminalBuffer& b = *buffer_;
  const TLinkEmuCommandParams& p = item.Params;
  auto attrs = [&](uint8_t a) { b.SetCharAttrs(a); };
  const uint8_t cur = b.GetCharAttrs();
  auto group = [&](TLinkEmuCommand first, uint8_t flag) -> bool {
    int k = int(item.Command) - int(first);
    if (k < 0 || k > 3) return false;
    switch (k) {
      case 0: attrs(uint8_t(cur | flag)); break;   // ecAdd…
      case 1: attrs(flag); break;                   // …Only
      case 2: attrs(uint8_t(cur & ~flag)); break;   // ecRemove…
      default: attrs(uint8_t(cur ^ flag)); break;   // ecInvert…
    }
    return true;
  };
  switch (item.Command) {
    case ecNone: return;
    case ecBell: Bell(); return;
    case ecBackspace: b.DoBackspace(); return;
    case ecTabHorz: b.DoHorzTab(); return;
    case ecLF: b.DoLineFeed(); return;
    case ecCR: b.DoCarriageReturn(); return;
    case ecBackTabHorz: b.DoBackHorzTab(); return;
    case ecCursorDown: b.MoveCursorDown(p.GetBool("Scroll", 0, false)); return;
    case ecCursorUp: b.MoveCursorUp(p.GetBool("Scroll", 0, false)); return;
    case ecCursorLeft: b.MoveCursorLeft(p.GetBool("Wrap", 0, false), p.GetBool("Scroll", 1, false)); return;
    case ecCursorRight: b.MoveCursorRight(p.GetBool("Wrap", 0, false), p.GetBool("Scroll", 1, false)); return;
    case ecCursorPos: b.SetCursorPosition(p.GetInt("Row", 0, 1), p.GetInt("Col", 1, 1)); return;
    case ecDeleteChars: b.DeleteChars(p.GetInt("Count", 0, 1)); return;
    case ecDeleteLines: b.DeleteLines(p.GetInt("Count", 0, 1)); return;
    case ecInsertChars: b.InsertChars(p.GetInt("Count", 0, 1)); return;
    case ecInsertLines: b.InsertLines(p.GetInt("Count", 0, 1)); return;
    case ecEraseChars: b.EraseChars(p.GetInt("Count", 0, 1)); return;
    case ecEraseAll: b.ClearAllRows(); return;
    case ecEraseFromBOW: b.EraseFromBOW(); return;
    case ecEraseFromBOL: b.EraseFromBOL(); return;
    case ecEraseLine: b.EraseLine(); return;
    case ecEraseScreen: b.ClearScreen(); return;
    case ecEraseToEOL: b.EraseToEOL(); return;
    case ecEraseToEOW: b.EraseToEOW(); return;
    case ecSetHorzTabStop: b.SetHorzTabStop(); return;
    case ecClearHorzTabStop: b.ClearHorzTabStop(); return;
    case ecClearAllHorzTabStops: b.ClearAllHorzTabStops(); return;
    case ecSetVertTabStop: b.SetVertTabStop(); return;
    case ecClearVertTabStop: b.ClearVertTabStop(); return;
    case ecClearAllVertTabStops: b.ClearAllVertTabStops(); return;
    case ecTabVert: b.DoVertTab(); return;
    case ecBackTabVert: b.DoBackVertTab(); return;
    case ecSetScrollRegion: b.SetScrollRegion(p.GetInt("Top", 0, 1), p.GetInt("Bottom", 1, 1)); return;
    case ecBackColor: {
      uint32_t c = uint32_t(p.GetInt("Color", 0, 0));
      b.SetBackColor(c);
      if (p.GetBool("Persistent", 1, true) && terminal_) terminal_->SetColor(c);
      return;
    }
    case ecForeColor: {
      uint32_t c = uint32_t(p.GetInt("Color", 0, 0xC0C0C0));
      b.SetForeColor(c);
      if (p.GetBool("Persistent", 1, true) && terminal_) terminal_->SetFontColor(c);
      return;
    }
    case ecColor: {
      uint32_t fore = uint32_t(p.GetInt("Fore", 0, 0xC0C0C0));
      uint32_t back = uint32_t(p.GetInt("Back", 1, 0));
      b.SetForeColor(fore);
      b.SetBackColor(back);
      if (p.GetBool("Persistent", 2, true) && terminal_) {
        terminal_->SetFontColor(fore);
        terminal_->SetColor(back);
      }
      return;
    }
    case ecAbsAddress: b.SetUseAbsAddress(true); return;
    case ecNoAbsAddress: b.SetUseAbsAddress(false); return;
    case ecAutoWrap: b.SetUseAutoWrap(true); return;
    case ecNoAutoWrap: b.SetUseAutoWrap(false); return;
    case ecAutoWrapDelay: b.SetUseAutoWrapDelay(true); return;
    case ecNoAutoWrapDelay: b.SetUseAutoWrapDelay(false); return;
    case ecInsertMode: b.SetUseInsertMode(true); return;
    case ecNoInsertMode: b.SetUseInsertMode(false); return;
    case ecNewLineMode: b.SetUseNewLineMode(true); return;
    case ecNoNewLineMode: b.SetUseNewLineMode(false); return;
    case ecScrollRegion: b.SetUseScrollRegion(true); return;
    case ecNoScrollRegion: b.SetUseScrollRegion(false); return;
    case ecSetCharAttr: {
      static const char* const names[] = {"Bold", "Underline", "Strikethrough", "Blink",
                                           "Reverse", "Invisible", "Selected"};
      uint8_t a = 0;
      for (int i = 0; i < 7; ++i)
        if (p.GetBool(names[i], i, false)) a |= uint8_t(1u << i);
      attrs(a);
      return;
    }
    // As the command set defines them: ecRemoveSelected makes the selected flag
    // the only attribute, ecSelectedOnly removes it.
    case ecAddSelected: attrs(uint8_t(cur | caSelected)); return;
    case ecRemoveSelected: attrs(caSelected); return;
    case ecSelectedOnly: attrs(uint8_t(cur & ~caSelected)); return;
    case ecInvertSelected: attrs(uint8_t(cur ^ caSelected)); return;
    case ecRemoveAllAttr: attrs(0); return;
    case ecRemoveAllAttrIgnoreSelect: attrs(uint8_t(cur & caSelected)); return;
    case ecClearAndHome: b.ClearScreen(); b.SetCursorPosition(1, 1); return;
    case ecHome: b.SetCursorPosition(1, 1); return;
    case ecCursorEOL: b.SetCursorCol(b.ColCount()); return;
    case ecCursorBOL: b.SetCursorCol(1); return;
    case ecCursorTop: b.SetCursorRow(1); return;
    case ecCursorBottom: b.SetCursorRow(b.RowCount()); return;
    case ecWriteString: b.WriteString(p.GetString("String", 0, "")); return;
    case ecSaveCursorPos: SaveCursor(); return;
    case ecRestoreCursorPos: RestoreCursor(); return;
    case ecNEL:
      b.DoLineFeed();
      if (!b.UseNewLineMode()) b.DoCarriageReturn();
      return;
    case ecReset: b.Reset(); return;
    case ecAnswerback: WriteReply(Answerback); return;
    case ecDeviceAttributesReport: {
      int type = p.GetInt("Type", 0, 0);
      if (type == 0) WriteReply("\033[?1;0c");
      else if (type == 52) WriteReply("\033/Z");
      return;
    }
    case ecDeviceStatusReport: {
      int type = p.GetInt("Type", 0, 5);
      if (type == 5) {
        WriteReply("\033[0n");
      } else if (type == 6) {
        char text[48];
        std::snprintf(text, sizeof text, "\033[%d;%dR", b.GetCursorRow(), b.GetCursorCol());
        WriteReply(text);
      }
      return;
    }
    case ecDECALN: FillScreenWithE(); return;
    case ecCursorOff: if (terminal_) terminal_->SetCursorType(ctNone); return;
    case ecCursorUnderline: if (terminal_) terminal_->SetCursorType(ctUnderline); return;
    case ecCursorBlock: if (terminal_) terminal_->SetCursorType(ctBlock); return;
    default: break;
  }
  if (group(ecAddBold, caBold) || group(ecAddUnderLine, caUnderline) ||
      group(ecAddStrikethrough, caStrikethrough) || group(ecAddBlink, caBlink) ||
      group(ecAddReverse, caReverse) || group(ecAddInvisible, caInvisible))
    return;
}

// --- painting helpers ----------------------------------------------------------

bool TLinkTerminalEmulator::GetRowCells(int row, RowCells& cells) const {
  const TLinkTerminalBuffer& b = *buffer_;
  cells.chars = static_cast<const uint8_t*>(b.GetLineCharPtr(row));
  cells.sets = b.GetLineCharSetPtr(row);
  cells.attrs = b.GetLineAttrPtr(row);
  cells.fores = b.GetLineForeColorPtr(row);
  cells.backs = b.GetLineBackColorPtr(row);
  cells.count = b.ColCount();
  return cells.chars && cells.sets && cells.attrs && cells.fores && cells.backs;
}

void TLinkTerminalEmulator::MarkPairs(const RowCells& cells, uint8_t gbkSet, std::vector<uint8_t>& marks) const {
  marks.assign(size_t(cells.count), 0);
  for (int i = 0; i + 1 < cells.count; ++i) {
    uint8_t c = cells.chars[i];
    if (c < 0x81) continue;
    if (cells.sets[i] == gbkSet && cells.sets[i + 1] == gbkSet && TLinkGbkWriter::IsPair(c, cells.chars[i + 1])) {
      marks[size_t(i)] = 1;
      marks[size_t(i + 1)] = 2;
      ++i;
    }
  }
}

uint32_t TLinkTerminalEmulator::Brighten(uint32_t color) {
  auto up = [](uint32_t v) { return std::min<uint32_t>(v + 128, 255); };
  return up(color & 0xFF) | up((color >> 8) & 0xFF) << 8 | up((color >> 16) & 0xFF) << 16;
}

void TLinkTerminalEmulator::AdjustForScrollBack(TLinkTerminalRect& r) const {
  if (!terminal_ || terminal_->FreezeScrollBack) return;
  const int pos = terminal_->VertScrollPos();
  r.Top += pos;
  r.Bottom += pos + 1;
}

void TLinkTerminalEmulator::DrawCells(QPainter& p, const QRect& rect, const QFont& font, const QString& text,
                                      const std::vector<int>& cellsPerChar, int cellWidth, uint32_t textColor,
                                      uint32_t fillColor) const {
  p.fillRect(rect, plat::TermColor(fillColor));
  if (text.isEmpty()) return;
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  p.setFont(font);
  p.setPen(plat::TermColor(textColor));
  QFontMetrics fm(font);
  const int cellHeight = terminal_ ? terminal_->CellHeight() : rect.height();
  const int fontHeight = fm.height() + std::max(0, fm.leading());
  // The cell is lower than the font: cut the space above the glyphs before the
  // descenders.
  const int cut = std::clamp((fontHeight - cellHeight + 1) / 2, 0, std::max(0, fontHeight - cellHeight));
  const int baseline = rect.top() + fm.ascent() - cut;
  int x = rect.left();
  for (int i = 0; i < text.size(); ++i) {
    const int w = cellsPerChar[size_t(i)] * cellWidth;
    const QChar ch = text[i];
    if (draw_box(p, QRect(x, rect.top(), w, rect.height()), ch.unicode(), plat::TermColor(textColor))) {
      x += w;
      continue;
    }
    if (ch != QLatin1Char(' ')) {
      // A character two cells wide keeps its own width.
      const bool wide = cellsPerChar[size_t(i)] > 1 && font.stretch() != QFont::Unstretched;
      if (wide) {
        QFont f(font);
        f.setStretch(QFont::Unstretched);
        p.setFont(f);
      }
      const QFontMetrics m = wide ? QFontMetrics(p.font()) : fm;
      int adv = m.horizontalAdvance(ch);
      int dx = adv < w ? (w - adv) / 2 : 0;
      p.drawText(QPoint(x + dx, baseline), QString(ch));
      if (wide) p.setFont(font);
    }
    x += w;
  }
  p.restore();
}

// ---------------------------------------------------------------------------
// TLinkTTYEmulator

TLinkTTYEmulator::TLinkTTYEmulator(plat::Component* owner, bool builtIn)
    : TLinkTerminalEmulator(owner, std::make_unique<TLinkTerminalBuffer>(false), builtIn) {}

TLinkTTYEmulator::~TLinkTTYEmulator() = default;

bool TLinkTTYEmulator::NeedsRepaint() { return fullRepaint_ || TLinkTerminalEmulator::NeedsRepaint(); }

void TLinkTTYEmulator::ClearScreen() { Buffer()->ClearScreen(); }

void TLinkTTYEmulator::ClearScreenAndHistory() { Buffer()->ClearAllRows(); }

void TLinkTTYEmulator::HandleKeyPress(uint8_t& key) {
  if (key == 8) key = 127;
  SendChar(key, true, csKeyboard);
}

void TLinkTTYEmulator::ProcessBlock(const uint8_t* bytes, int count, TLinkCharSource source) {
  TLinkTerminalBuffer& b = *Buffer();
  for (int i = 0; i < count; ++i) {
    std::string replace = ProcessCharHook(bytes[i], source);
    for (char ch : replace) {
      uint8_t c = uint8_t(ch);
      if (c >= 32) {
        gbk_.Write(b, c);
        continue;
      }
      TLinkEmuCommand cmd;
      switch (c) {
        case 7: cmd = ecBell; break;
        case 8: cmd = ecBackspace; break;
        case 9: cmd = ecTabHorz; break;
        case 10: cmd = ecLF; break;
        case 13: cmd = ecCR; break;
        default: continue;  // other control bytes are ignored
      }
      gbk_.Flush(b);
      TLinkEmuCommandListItem item;
      item.Command = cmd;
      ExecuteCommand(item);
    }
  }
}

void TLinkTTYEmulator::checkColors() {
  TLinkCustomTerminal* t = Terminal();
  if (!t) return;
  TLinkTerminalBuffer& b = *Buffer();
  if (t->Color() == b.GetBackColor() && t->FontColor() == b.GetForeColor()) return;
  b.SetDefBackColor(t->Color());
  b.SetDefForeColor(t->FontColor());
  b.SetBackColor(t->Color());
  b.SetForeColor(t->FontColor());
  fullRepaint_ = true;
}

void TLinkTTYEmulator::PaintChangedRows() {
  TLinkTerminalBuffer& b = *Buffer();
  checkColors();
  TLinkTerminalRect r;
  if (fullRepaint_) {
    fullRepaint_ = false;
    while (b.GetInvalidRect(r)) {
    }
    for (int row = 1; row <= b.RowCount(); ++row) paintRow(row, 1, b.ColCount());
    return;
  }
  while (b.GetInvalidRect(r)) {
    AdjustForScrollBack(r);
    for (int row = r.Top; row <= r.Bottom; ++row) paintRow(row, r.Left, r.Right);
  }
}

void TLinkTTYEmulator::PaintClipRect() {
  TLinkCustomTerminal* t = Terminal();
  if (!t || t->CellWidth() < 1 || t->CellHeight() < 1) return;
  checkColors();
  QRect clip = t->CanvasClip();
  if (clip.isEmpty()) return;
  TLinkTerminalRect r;
  r.Left = clip.left() / t->CellWidth() + t->FirstVisibleCol();
  r.Right = clip.right() / t->CellWidth() + t->FirstVisibleCol();
  r.Top = clip.top() / t->CellHeight() + t->FirstVisibleRow();
  r.Bottom = clip.bottom() / t->CellHeight() + t->FirstVisibleRow();
  AdjustForScrollBack(r);
  for (int row = r.Top; row <= r.Bottom; ++row) paintRow(row, r.Left, r.Right);
}

void TLinkTTYEmulator::paintRow(int row, int firstCol, int lastCol) {
  TLinkCustomTerminal* t = Terminal();
  QPainter* p = t ? t->CanvasPainter() : nullptr;
  if (!p) return;
  if (row < t->FirstVisibleRow() || row >= t->FirstVisibleRow() + t->VisibleRows()) return;
  RowCells cells;
  if (!GetRowCells(row, cells)) return;
  firstCol = std::max({firstCol, t->FirstVisibleCol(), 1});
  lastCol = std::min({lastCol, t->FirstVisibleCol() + t->VisibleCols() - 1, cells.count});
  if (firstCol > lastCol) return;
  MarkPairs(cells, 0, pairMarks_);
  if (pairMarks_[size_t(firstCol - 1)] == 2) --firstCol;
  if (pairMarks_[size_t(lastCol - 1)] == 1 && lastCol < cells.count) ++lastCol;
  const int cw = t->CellWidth(), ch = t->CellHeight();
  const int top = (row - t->FirstVisibleRow()) * ch;
  int c = firstCol - 1;
  while (c < lastCol) {
    const int start = c;
    const uint32_t fore = cells.fores[c], back = cells.backs[c];
    const uint8_t attr = cells.attrs[c];
    QString text;
    std::vector<int> widths;
    while (c < lastCol && (c == start || pairMarks_[size_t(c)] == 2 ||
                           (cells.fores[c] == fore && cells.backs[c] == back && cells.attrs[c] == attr))) {
      uint8_t byte = cells.chars[c];
      if (pairMarks_[size_t(c)] == 1 && c + 1 < cells.count) {
        text += plat::gbk_to_qstring(std::string{char(byte), char(cells.chars[c + 1])});
        widths.push_back(2);
        c += 2;
        continue;
      }
      text += QChar(byte < 0x80 ? char16_t(byte) : plat::Cp437ToUnicode(byte));
      widths.push_back(1);
      ++c;
    }
    const bool reversed = ((attr & caReverse) != 0) != ((attr & caSelected) != 0);
    const uint32_t f = (attr & caBold) ? Brighten(fore) : fore;
    uint32_t textColor = reversed ? back : f;
    const uint32_t fillColor = reversed ? f : back;
    if (attr & caInvisible) textColor = fillColor;
    const int left = (start + 1 - t->FirstVisibleCol()) * cw;
    const QRect rect(left, top, (c - start) * cw, ch);
    DrawCells(*p, rect, t->DrawFont(), text, widths, cw, textColor, fillColor);
    if (attr & (caUnderline | caStrikethrough)) {
      p->setPen(plat::TermColor(textColor));
      if (attr & caUnderline) p->drawLine(rect.left(), top + ch - 2, rect.left() + rect.width() - 1, top + ch - 2);
      if (attr & caStrikethrough) p->drawLine(rect.left(), top + ch / 2, rect.left() + rect.width() - 1, top + ch / 2);
    }
  }
}
