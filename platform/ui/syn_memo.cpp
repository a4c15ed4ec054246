#include "platform/ui/syn_memo.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include <QKeyEvent>
#include <algorithm>

namespace plat {

namespace {

constexpr int kColorIndicator = 8;  // the first indicator left to containers
constexpr int kCompletionList = 1;

QString to_crlf(const QString& s) {
  QString t = s;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return t;
}

bool ident_char(QChar c) { return c.isLetterOrNumber() || c == '_'; }

class SynLines : public Strings {
 public:
  explicit SynLines(SynMemo* m) : m_(m) {}
  int Count() const override {
    QsciScintilla* v = m_->View();
    int n = v->lines();
    if (n > 0 && v->text(n - 1).isEmpty()) --n;
    return std::max(0, n);
  }
  QString Get(int i) const override {
    if (i < 0 || i >= Count()) return QString();
    QString t = m_->View()->text(i);
    while (t.endsWith('\n') || t.endsWith('\r')) t.chop(1);
    return t;
  }
  void Put(int i, const QString& s) override {
    QStringList l = List();
    if (i < 0 || i >= l.size()) return;
    l[i] = s;
    Store(l);
  }
  void Insert(int i, const QString& s) override {
    QStringList l = List();
    l.insert(std::clamp(i, 0, int(l.size())), s);
    Store(l);
  }
  void Delete(int i) override {
    QStringList l = List();
    if (i < 0 || i >= l.size()) return;
    l.removeAt(i);
    Store(l);
  }
  void Clear() override { m_->View()->clear(); }

 private:
  void Store(const QStringList& l) { m_->SetText(l.join(QLatin1String("\r\n"))); }
  SynMemo* m_;
};

}  // namespace

QString ApiPrototype::Display() const {
  return QStringLiteral("\\s0\\") + type + QStringLiteral("\\t\\") + QStringLiteral("\\s1\\") +
         name + QStringLiteral("\\s0\\") + QStringLiteral("\\t\\") + QStringLiteral("(") + params +
         QStringLiteral(")");
}

std::vector<ApiPrototype> ParsePrototypeLines(const QStringList& lines) {
  std::vector<ApiPrototype> out;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    ApiPrototype p;
    const int blank = int(line.indexOf(' '));
    const int open = int(line.indexOf('('));
    const int name_from = blank < 0 ? 0 : blank;
    p.type = blank < 0 ? QString() : line.left(blank + 1);
    if (open >= 0 && open >= name_from) {
      p.name = line.mid(name_from, open - name_from).trimmed();
      const int close = int(line.indexOf(')', open + 1));
      p.params = close < 0 ? line.mid(open + 1) : line.mid(open + 1, close - open - 1);
    } else {
      p.name = line.mid(name_from).trimmed();
    }
    out.push_back(p);
  }
  return out;
}

SynMemo::SynMemo(Component* owner) : Control(owner, new QsciScintilla) {
  SetDefaultColor(clWindow);
  Widget()->resize(185, 89);
  QsciScintilla* v = View();
  v->setUtf8(true);
  v->setEolMode(QsciScintilla::EolWindows);
  v->setEolVisibility(false);
  v->SendScintilla(QsciScintillaBase::SCI_SETPASTECONVERTENDINGS, 1);
  v->setTabWidth(4);
  v->setAutoIndent(true);
  v->setMarginWidth(1, 0);
  v->setMarginWidth(2, 0);
  v->setMarginWidth(0, 20);
  v->setMarginLineNumbers(0, false);
  v->setCallTipsStyle(QsciScintilla::CallTipsNone);  // our own tips
  v->setAutoCompletionSource(QsciScintilla::AcsNone);
  v->SendScintilla(QsciScintillaBase::SCI_AUTOCSETIGNORECASE, 1);
  v->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, kColorIndicator,
                   QsciScintillaBase::INDIC_STRAIGHTBOX);
  v->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, kColorIndicator, 1);
  v->SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, kColorIndicator, 255);
  v->SendScintilla(QsciScintillaBase::SCI_INDICSETOUTLINEALPHA, kColorIndicator, 255);
  v->SendScintilla(QsciScintillaBase::SCI_INDICSETFLAGS, kColorIndicator,
                   QsciScintillaBase::SC_INDICFLAG_VALUEBEFORE);
  ApplyFonts();
  lines_ = std::make_unique<SynLines>(this);
  AddInputWidget(v->viewport());
  QObject::connect(v, &QsciScintilla::textChanged, Ctx(), [this] {
    if (OnChange) OnChange(this);
  });
  QObject::connect(v, &QsciScintillaBase::SCN_CHARADDED, Ctx(), [this](int ch) {
    if (ch == '(' && auto_call_tips_) ShowCallTip();
    else if (ch == ')') CancelCallTip();
  });
  QObject::connect(v, &QsciScintilla::userListActivated, Ctx(), [this](int id, const QString& s) {
    if (id != kCompletionList) return;
    AcceptCompletion(shows_prototypes_ ? s.section(QLatin1Char(' '), 0, 0) : s);
  });
}

SynMemo::~SynMemo() = default;

QsciScintilla* SynMemo::View() const { return static_cast<QsciScintilla*>(Widget()); }

void SynMemo::ApplyFonts() {
  const QFont mono = MonospaceFont();
  if (lexer_) {
    lexer_->setDefaultFont(mono);
    lexer_->setFont(mono, -1);
  } else {
    View()->setFont(mono);
  }
  View()->setMarginsFont(mono);
}

void SynMemo::SetSyntax(SynLanguage s) {
  if (s == syntax_) return;
  syntax_ = s;
  QsciScintilla* v = View();
  const int gutter = v->marginWidth(0);
  v->setLexer(nullptr);
  delete lexer_;
  lexer_ = nullptr;
  if (s == SynLanguage::C) lexer_ = new QsciLexerCPP(v);
  else if (s == SynLanguage::Xml) lexer_ = new QsciLexerXML(v);
  if (lexer_) v->setLexer(lexer_);
  ApplyFonts();
  v->setMarginWidth(0, gutter);
}

int SynMemo::GutterWidth() const { return View()->marginWidth(0); }
void SynMemo::SetGutterWidth(int px) { View()->setMarginWidth(0, std::max(0, px)); }

void SynMemo::SetLineNumbers(bool v) {
  line_numbers_ = v;
  View()->setMarginLineNumbers(0, v);
}

int SynMemo::TabWidth() const { return View()->tabWidth(); }
void SynMemo::SetTabWidth(int n) { View()->setTabWidth(std::max(1, n)); }
bool SynMemo::ReadOnly() const { return View()->isReadOnly(); }
void SynMemo::SetReadOnly(bool v) { View()->setReadOnly(v); }
bool SynMemo::Modified() const { return View()->isModified(); }
void SynMemo::SetModified(bool v) { View()->setModified(v); }
bool SynMemo::WordWrap() const { return View()->wrapMode() != QsciScintilla::WrapNone; }

void SynMemo::SetWordWrap(bool v) {
  View()->setWrapMode(v ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

QString SynMemo::GetText() const { return View()->text(); }

void SynMemo::SetTextValue(const QString& s) { View()->setText(to_crlf(s)); }

long SynMemo::BytePos(int offset) const {
  if (offset <= 0) return 0;
  return long(View()->text().left(offset).toUtf8().size());
}

int SynMemo::CharOffset(long pos) const {
  if (pos <= 0) return 0;
  return int(QString::fromUtf8(View()->text().toUtf8().left(pos)).size());
}

int SynMemo::SelStart() const {
  return CharOffset(View()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
}

void SynMemo::SetSelStart(int v) {
  View()->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, BytePos(v));
}

int SynMemo::SelLength() const {
  return CharOffset(View()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)) - SelStart();
}

void SynMemo::SetSelLength(int v) {
  const int start = SelStart();
  View()->SendScintilla(QsciScintillaBase::SCI_SETSEL, BytePos(start), BytePos(start + std::max(0, v)));
}

QString SynMemo::SelText() const { return View()->selectedText(); }
void SynMemo::SetSelText(const QString& s) { View()->replaceSelectedText(to_crlf(s)); }

int SynMemo::CaretLine() const {
  int line = 0, index = 0;
  View()->getCursorPosition(&line, &index);
  return line;
}

int SynMemo::CaretColumn() const {
  const long pos = View()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
  const long line = View()->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos);
  const long start = View()->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
  return CharOffset(pos) - CharOffset(start);
}

void SynMemo::SetCaret(int line, int column) {
  const long start = View()->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(line));
  if (start < 0) return;
  View()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, BytePos(CharOffset(start) + column));
}

int SynMemo::TopLine() const { return View()->firstVisibleLine(); }
void SynMemo::SetTopLine(int line) { View()->setFirstVisibleLine(std::max(0, line)); }
void SynMemo::Undo() { View()->undo(); }
void SynMemo::Redo() { View()->redo(); }
void SynMemo::CutToClipboard() { View()->cut(); }
void SynMemo::CopyToClipboard() { View()->copy(); }
void SynMemo::PasteFromClipboard() { View()->paste(); }
void SynMemo::ClearSelection() { View()->removeSelectedText(); }
void SynMemo::SelectAll() { View()->selectAll(true); }
void SynMemo::Clear() { View()->clear(); }

void SynMemo::SetCompletionItems(const QStringList& words) { words_ = words; }

QStringList SynMemo::CompletionMatches(const QString& prefix) const {
  QStringList out;
  for (const QString& w : words_)
    if (!w.isEmpty() && w.startsWith(prefix, Qt::CaseInsensitive) && !out.contains(w)) out << w;
  std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return out;
}

void SynMemo::SetApiPrototypes(const QStringList& lines) {
  protos_ = ParsePrototypeLines(lines);
  QStringList words;
  for (const ApiPrototype& p : protos_)
    if (!p.name.isEmpty()) words << p.name;
  SetCompletionItems(words);
}

QString SynMemo::CallTipFor(const QString& name) const {
  if (name.isEmpty()) return QString();
  for (const ApiPrototype& p : protos_)
    if (p.name == name) return p.params.trimmed();
  return QString();
}

QString SynMemo::WordBeforeCaret() const {
  const QString t = View()->text();
  const int caret = CharOffset(View()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
  int i = std::min(caret, int(t.size()));
  while (i > 0 && ident_char(t.at(i - 1))) --i;
  return t.mid(i, caret - i);
}

QString SynMemo::FunctionAtCaret() const {
  const QString t = View()->text();
  const int caret = std::min(int(t.size()),
                             CharOffset(View()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)));
  int depth = 0;
  for (int i = caret - 1; i >= 0; --i) {
    const QChar c = t.at(i);
    if (c == ')') {
      ++depth;
    } else if (c == '(') {
      if (depth > 0) {
        --depth;
        continue;
      }
      int end = i;
      while (end > 0 && t.at(end - 1).isSpace()) --end;
      int start = end;
      while (start > 0 && ident_char(t.at(start - 1))) --start;
      return t.mid(start, end - start);
    } else if (c == ';' || c == '{' || c == '}') {
      break;
    }
  }
  return QString();
}

QStringList SynMemo::CompletionEntries(const QString& prefix) const {
  QStringList entries = CompletionMatches(prefix);
  if (!shows_prototypes_) return entries;
  for (QString& e : entries)
    for (const ApiPrototype& p : protos_)
      if (p.name == e) {
        e += QStringLiteral("  ") + p.type.trimmed() + QStringLiteral(" (") + p.params + ')';
        break;
      }
  return entries;
}

bool SynMemo::ShowCompletion() {
  const QStringList entries = CompletionEntries(WordBeforeCaret());
  if (entries.isEmpty()) return false;
  View()->showUserList(kCompletionList, entries);
  return true;
}

bool SynMemo::ShowCallTip() {
  const QString name = FunctionAtCaret();
  const QString tip = CallTipFor(name);
  if (tip.isEmpty()) return false;
  // Place the tip at the "(" that opens the call.
  const QString t = View()->text();
  int caret = std::min(int(t.size()),
                       CharOffset(View()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)));
  int depth = 0, open = caret;
  for (int i = caret - 1; i >= 0; --i) {
    if (t.at(i) == ')') ++depth;
    else if (t.at(i) == '(' && depth-- == 0) {
      open = i;
      break;
    }
  }
  call_tip_ = tip;
  const QByteArray utf8 = tip.toUtf8();
  View()->SendScintilla(QsciScintillaBase::SCI_CALLTIPSHOW, static_cast<unsigned long>(BytePos(open)),
                        utf8.constData());
  return true;
}

void SynMemo::CancelCallTip() {
  View()->SendScintilla(QsciScintillaBase::SCI_CALLTIPCANCEL);
  call_tip_.clear();
}

bool SynMemo::CallTipShown() const {
  return !call_tip_.isEmpty() && View()->SendScintilla(QsciScintillaBase::SCI_CALLTIPACTIVE) != 0;
}

bool SynMemo::CompletionShown() const {
  return View()->SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE) != 0;
}

void SynMemo::AcceptCompletion(const QString& word) {
  const QString prefix = WordBeforeCaret();
  const long end = View()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
  const int end_char = CharOffset(end);
  View()->SendScintilla(QsciScintillaBase::SCI_AUTOCCANCEL);
  View()->SendScintilla(QsciScintillaBase::SCI_SETSEL, BytePos(end_char - int(prefix.size())), end);
  View()->replaceSelectedText(word);
}

bool SynMemo::Find(const QString& text, const SearchOptions& o) {
  if (text.isEmpty()) return false;
  last_search_ = text;
  last_options_ = o;
  QsciScintilla* v = View();
  if (o.in_selection && v->hasSelectedText())
    return v->findFirstInSelection(text, o.regexp, o.case_sensitive, o.whole_word, !o.backward);
  int line = -1, index = -1;
  if (!o.from_caret) {
    if (o.backward) {
      line = std::max(0, v->lines() - 1);
      index = int(v->text(line).size());
    } else {
      line = 0;
      index = 0;
    }
  }
  return v->findFirst(text, o.regexp, o.case_sensitive, o.whole_word, false, !o.backward, line,
                      index);
}

bool SynMemo::FindNext() {
  if (last_search_.isEmpty()) return false;
  return View()->findNext();
}

bool SynMemo::ReplaceNext(const QString& text, const QString& with, const SearchOptions& o) {
  QsciScintilla* v = View();
  const QString sel = v->selectedText();
  const bool match = !sel.isEmpty() && (o.regexp || sel.compare(text, o.case_sensitive
                                                                          ? Qt::CaseSensitive
                                                                          : Qt::CaseInsensitive) == 0);
  if (match && last_search_ == text) {
    v->replace(with);
    return v->findNext();
  }
  if (Find(text, o)) {
    v->replace(with);
    return true;
  }
  return false;
}

int SynMemo::ReplaceAll(const QString& text, const QString& with, const SearchOptions& o) {
  if (text.isEmpty()) return 0;
  SearchOptions all = o;
  all.backward = false;
  if (!o.in_selection) all.from_caret = false;
  QsciScintilla* v = View();
  int n = 0;
  v->beginUndoAction();
  for (bool found = Find(text, all); found && n < 1000000; found = v->findNext()) {
    v->replace(with);
    ++n;
  }
  v->endUndoAction();
  return n;
}

void SynMemo::ColorRange(int start, int end, const QColor& background) {
  if (end <= start) return;
  QsciScintilla* v = View();
  const long b0 = BytePos(start), b1 = BytePos(end);
  v->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kColorIndicator);
  if (background.isValid()) {
    const long value = QsciScintillaBase::SC_INDICVALUEBIT | long(FromQColor(background) & 0xFFFFFF);
    v->SendScintilla(QsciScintillaBase::SCI_SETINDICATORVALUE, static_cast<unsigned long>(value));
    v->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(b0), b1 - b0);
  } else {
    v->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, static_cast<unsigned long>(b0), b1 - b0);
  }
}

void SynMemo::ClearColors() {
  QsciScintilla* v = View();
  const long len = v->SendScintilla(QsciScintillaBase::SCI_GETTEXTLENGTH);
  v->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kColorIndicator);
  v->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL, len);
}

QColor SynMemo::RangeColorAt(int offset) const {
  const long v = View()->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, kColorIndicator,
                                       BytePos(offset));
  if (!(v & QsciScintillaBase::SC_INDICVALUEBIT)) return QColor();
  return ToQColor(TColor(v & 0xFFFFFF));
}

bool SynMemo::WidgetEvent(QObject* obj, QEvent* e) {
  if (e->type() != QEvent::KeyPress || (obj != Widget() && obj != View()->viewport())) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  if (k->key() == Qt::Key_Space && (k->modifiers() & Qt::ControlModifier)) {
    if (!(k->modifiers() & Qt::ShiftModifier)) ShowCompletion();
    else if (auto_call_tips_) ShowCallTip();
    return true;
  }
  if (k->key() == Qt::Key_Escape && CallTipShown()) CancelCallTip();
  return false;
}

const PropList& SynMemo::SynMemoProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<SynMemo>("Text", &SynMemo::Text, &SynMemo::SetText),
          BoolProp<SynMemo>("ReadOnly", &SynMemo::ReadOnly, &SynMemo::SetReadOnly),
          BoolProp<SynMemo>("WordWrap", &SynMemo::WordWrap, &SynMemo::SetWordWrap),
          IntProp<SynMemo>("GutterWidth", &SynMemo::GutterWidth, &SynMemo::SetGutterWidth),
          IntProp<SynMemo>("TabWidth", &SynMemo::TabWidth, &SynMemo::SetTabWidth),
          EventProp<SynMemo>("OnChange", EventSig::Notify, &SynMemo::OnChange),
      });
  return props;
}

}  // namespace plat
