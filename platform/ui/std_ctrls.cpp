#include "platform/ui/std_ctrls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <algorithm>

#include "platform/ui/forms.h"
#include "platform/ui/painted_widget.h"

namespace plat {

namespace {

using PanelWidget = PaintedWidget<Panel>;

class ComboWidget : public QComboBox {
 public:
  ComboBox* owner = nullptr;
  void showPopup() override {
    if (owner && owner->OnDropDown) owner->OnDropDown(owner);
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    if (owner && owner->OnCloseUp) owner->OnCloseUp(owner);
  }
};

// Offsets that count a line break as two characters (CR LF), as the platform's
// multi-line edits do, against document positions that count it as one.
int to_crlf_offset(const QTextDocument* doc, int pos) {
  const QTextBlock b = doc->findBlock(pos);
  return pos + (b.isValid() ? b.blockNumber() : 0);
}

int from_crlf_offset(const QTextDocument* doc, int off) {
  int pos = off;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const int start = b.position() + b.blockNumber();
    if (start > off) break;
    pos = std::min(off - b.blockNumber(), b.position() + b.length() - 1);
  }
  return std::max(0, pos);
}

}  // namespace

// ---- Panel ----

Panel::Panel(Component* owner) : Control(owner, new PanelWidget) {
  static_cast<PanelWidget*>(Widget())->owner = this;
  Widget()->resize(185, 41);
}

void Panel::SetBevelOuter(TBevelCut b) {
  bevel_outer_ = b;
  Invalidate();
  Realign();
}

void Panel::SetBevelInner(TBevelCut b) {
  bevel_inner_ = b;
  Invalidate();
  Realign();
}

void Panel::SetBevelWidth(int w) {
  bevel_width_ = std::max(1, w);
  Invalidate();
  Realign();
}

void Panel::SetBorderWidth(int w) {
  border_width_ = std::max(0, w);
  Invalidate();
  Realign();
}

void Panel::SetBorderSingle(bool v) {
  border_single_ = v;
  Invalidate();
  Realign();
}

void Panel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Invalidate();
}

void Panel::SetTextValue(const QString& s) {
  text_ = s;
  Invalidate();
}

int Panel::FrameWidth() const {
  int f = border_width_ + (border_single_ ? 1 : 0);
  if (bevel_outer_ != bvNone) f += bevel_width_;
  if (bevel_inner_ != bvNone) f += bevel_width_;
  return f;
}

QRect Panel::AlignArea() const {
  const int f = FrameWidth();
  QRect r = Control::AlignArea().adjusted(f, f, -f, -f);
  if (r.width() < 0) r.setWidth(0);
  if (r.height() < 0) r.setHeight(0);
  return r;
}

void Panel::Paint(QPainter& p) {
  QWidget* w = Widget();
  QRect r = w->rect();
  const QPalette& pal = w->palette();
  if (border_single_) {
    p.setPen(pal.color(QPalette::Shadow));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    for (int i = 0; i < bevel_width_; ++i) {
      if (cut != bvSpace) {
        const QColor tl = pal.color(cut == bvRaised ? QPalette::Light : QPalette::Dark);
        const QColor br = pal.color(cut == bvRaised ? QPalette::Dark : QPalette::Light);
        p.setPen(tl);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(br);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
      }
      r.adjust(1, 1, -1, -1);
    }
  };
  bevel(bevel_outer_);
  r.adjust(border_width_, border_width_, -border_width_, -border_width_);
  bevel(bevel_inner_);
  if (!text_.isEmpty()) {
    p.setPen(pal.color(QPalette::WindowText));
    int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    flags |= alignment_ == taCenter ? Qt::AlignHCenter
             : alignment_ == taRightJustify ? Qt::AlignRight
                                            : Qt::AlignLeft;
    p.drawText(r, flags, text_);
  }
}

const PropList& Panel::PanelProps() {
  static const std::vector<std::string> bevels = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<Panel>("Caption", &Panel::Caption, &Panel::SetCaption),
          EnumProp<Panel, TBevelCut>("BevelOuter", bevels, &Panel::BevelOuter,
                                     &Panel::SetBevelOuter),
          EnumProp<Panel, TBevelCut>("BevelInner", bevels, &Panel::BevelInner,
                                     &Panel::SetBevelInner),
          IntProp<Panel>("BevelWidth", &Panel::BevelWidth, &Panel::SetBevelWidth),
          IntProp<Panel>("BorderWidth", &Panel::BorderWidth, &Panel::SetBorderWidth),
          EnumProp<Panel, int>(
              "BorderStyle", {"bsNone", "bsSingle"},
              [](const Panel& p) { return p.BorderSingle() ? 1 : 0; },
              [](Panel& p, int v) { p.SetBorderSingle(v != 0); }),
          EnumProp<Panel, TAlignment>("Alignment", {"taLeftJustify", "taRightJustify", "taCenter"},
                                      &Panel::Alignment, &Panel::SetAlignment),
      });
  return props;
}

// ---- Label ----

Label::Label(Component* owner) : Control(owner, new QLabel) {
  View()->setTextFormat(Qt::PlainText);
  Widget()->resize(65, 13);
  ApplyAlignment();
}

QLabel* Label::View() const { return static_cast<QLabel*>(Widget()); }

QString Label::GetText() const { return View()->text(); }

void Label::SetTextValue(const QString& s) {
  View()->setText(s);
  AdjustSize();
}

void Label::SetFont(const FontSpec& f) {
  Control::SetFont(f);
  AdjustSize();
}

void Label::SetAutoSize(bool v) {
  auto_size_ = v;
  AdjustSize();
}

void Label::AdjustSize() {
  if (!auto_size_) return;
  QLabel* l = View();
  if (l->wordWrap()) {
    SetBounds(Left(), Top(), Width(), std::max(1, l->heightForWidth(Width())));
  } else {
    const QSize s = l->sizeHint();
    SetBounds(Left(), Top(), s.width(), s.height());
  }
}

void Label::ApplyAlignment() {
  Qt::Alignment a = alignment_ == taCenter ? Qt::AlignHCenter
                    : alignment_ == taRightJustify ? Qt::AlignRight
                                                   : Qt::AlignLeft;
  a |= layout_ == tlCenter ? Qt::AlignVCenter : layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
  View()->setAlignment(a);
}

void Label::SetAlignment(TAlignment a) {
  alignment_ = a;
  ApplyAlignment();
}

void Label::SetLayout(TTextLayout l) {
  layout_ = l;
  ApplyAlignment();
}

bool Label::WordWrap() const { return View()->wordWrap(); }

void Label::SetWordWrap(bool v) {
  View()->setWordWrap(v);
  AdjustSize();
}

void Label::SetTransparent(bool v) {
  transparent_ = v;
  ApplyColor();
}

void Label::ApplyColor() {
  Control::ApplyColor();
  if (transparent_) Widget()->setAutoFillBackground(false);
}

const PropList& Label::LabelProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<Label>("Caption", &Label::Caption, &Label::SetCaption),
          BoolProp<Label>("AutoSize", &Label::AutoSize, &Label::SetAutoSize),
          EnumProp<Label, TAlignment>("Alignment", {"taLeftJustify", "taRightJustify", "taCenter"},
                                      &Label::Alignment, &Label::SetAlignment),
          EnumProp<Label, TTextLayout>("Layout", {"tlTop", "tlCenter", "tlBottom"},
                                       &Label::Layout, &Label::SetLayout),
          BoolProp<Label>("WordWrap", &Label::WordWrap, &Label::SetWordWrap),
          BoolProp<Label>("Transparent", &Label::Transparent, &Label::SetTransparent),
      });
  return props;
}

// ---- Button ----

Button::Button(Component* owner) : Control(owner, new QPushButton) {
  click_by_signal_ = true;
  Widget()->resize(75, 25);
  QObject::connect(View(), &QPushButton::clicked, Ctx(), [this] { Click(); });
}

QPushButton* Button::View() const { return static_cast<QPushButton*>(Widget()); }

QString Button::GetText() const { return View()->text(); }
void Button::SetTextValue(const QString& s) { View()->setText(s); }

void Button::SetDefault(bool v) {
  default_ = v;
  View()->setDefault(v);
}

void Button::Click() {
  const uint64_t id = Id();
  if (modal_result_ != 0)
    if (Form* f = ParentForm()) f->SetModalResult(modal_result_);
  if (Alive(id)) Control::Click();
}

void Button::ApplyColor() {
  Control::ApplyColor();
  if (Color() != clBtnFace) {
    QPalette p = Widget()->palette();
    p.setColor(QPalette::Button, ToQColor(Color()));
    Widget()->setPalette(p);
  }
}

const PropList& Button::ButtonProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<Button>("Caption", &Button::Caption, &Button::SetCaption),
          BoolProp<Button>("Default", &Button::Default, &Button::SetDefault),
          BoolProp<Button>("Cancel", &Button::Cancel, &Button::SetCancel),
          IntProp<Button>("ModalResult", &Button::ModalResult, &Button::SetModalResult),
      });
  return props;
}

// ---- SpeedButton ----

SpeedButton::SpeedButton(Component* owner) : Control(owner, new QToolButton) {
  click_by_signal_ = true;
  Widget()->resize(23, 22);
  View()->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QObject::connect(View(), &QToolButton::clicked, Ctx(), [this] { Click(); });
}

QToolButton* SpeedButton::View() const { return static_cast<QToolButton*>(Widget()); }
QString SpeedButton::GetText() const { return View()->text(); }
void SpeedButton::SetTextValue(const QString& s) { View()->setText(s); }
bool SpeedButton::Flat() const { return View()->autoRaise(); }
void SpeedButton::SetFlat(bool v) { View()->setAutoRaise(v); }
bool SpeedButton::Down() const { return View()->isChecked(); }

void SpeedButton::SetDown(bool v) {
  if (group_index_ == 0 && v) return;  // only grouped buttons stay down
  View()->setChecked(v);
  if (v && Parent())
    for (Control* c : Parent()->Controls())
      if (auto* s = dynamic_cast<SpeedButton*>(c); s && s != this && s->group_index_ == group_index_)
        s->View()->setChecked(false);
}

void SpeedButton::SetGroupIndex(int g) {
  group_index_ = g;
  View()->setCheckable(g != 0);
}

void SpeedButton::Click() {
  if (group_index_ != 0) {
    // Qt toggled the button already; apply the group rule.
    const bool down = View()->isChecked();
    if (!down && !allow_all_up_) View()->setChecked(true);
    else if (down) SetDown(true);
  }
  Control::Click();
}

const PropList& SpeedButton::SpeedButtonProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<SpeedButton>("Caption", &SpeedButton::Caption, &SpeedButton::SetCaption),
          BoolProp<SpeedButton>("Flat", &SpeedButton::Flat, &SpeedButton::SetFlat),
          BoolProp<SpeedButton>("Down", &SpeedButton::Down, &SpeedButton::SetDown),
          IntProp<SpeedButton>("GroupIndex", &SpeedButton::GroupIndex,
                               &SpeedButton::SetGroupIndex),
          BoolProp<SpeedButton>("AllowAllUp", &SpeedButton::AllowAllUp,
                                &SpeedButton::SetAllowAllUp),
      });
  return props;
}

// ---- CheckBox ----

CheckBox::CheckBox(Component* owner) : Control(owner, new QCheckBox) {
  click_by_signal_ = true;
  Widget()->resize(97, 17);
  QObject::connect(View(), &QCheckBox::stateChanged, Ctx(), [this](int) {
    const uint64_t id = Id();
    Click();
    if (Alive(id) && OnChange) OnChange(this);
  });
}

QCheckBox* CheckBox::View() const { return static_cast<QCheckBox*>(Widget()); }
QString CheckBox::GetText() const { return View()->text(); }
void CheckBox::SetTextValue(const QString& s) { View()->setText(s); }
bool CheckBox::Checked() const { return View()->checkState() == Qt::Checked; }
void CheckBox::SetChecked(bool v) { View()->setCheckState(v ? Qt::Checked : Qt::Unchecked); }

TCheckBoxState CheckBox::State() const {
  switch (View()->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
  }
}

void CheckBox::SetState(TCheckBoxState s) {
  if (s == cbGrayed) View()->setTristate(true);
  View()->setCheckState(s == cbChecked ? Qt::Checked
                        : s == cbGrayed ? Qt::PartiallyChecked
                                        : Qt::Unchecked);
}

bool CheckBox::AllowGrayed() const { return View()->isTristate(); }
void CheckBox::SetAllowGrayed(bool v) { View()->setTristate(v); }

const PropList& CheckBox::CheckBoxProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<CheckBox>("Caption", &CheckBox::Caption, &CheckBox::SetCaption),
          BoolProp<CheckBox>("Checked", &CheckBox::Checked, &CheckBox::SetChecked),
          EnumProp<CheckBox, TCheckBoxState>("State", {"cbUnchecked", "cbChecked", "cbGrayed"},
                                             &CheckBox::State, &CheckBox::SetState),
          BoolProp<CheckBox>("AllowGrayed", &CheckBox::AllowGrayed, &CheckBox::SetAllowGrayed),
          EventProp<CheckBox>("OnChange", EventSig::Notify, &CheckBox::OnChange),
      });
  return props;
}

// ---- RadioButton ----

RadioButton::RadioButton(Component* owner) : Control(owner, new QRadioButton) {
  click_by_signal_ = true;
  Widget()->resize(113, 17);
  QObject::connect(View(), &QRadioButton::toggled, Ctx(), [this](bool on) {
    if (on) Click();
  });
}

QRadioButton* RadioButton::View() const { return static_cast<QRadioButton*>(Widget()); }
QString RadioButton::GetText() const { return View()->text(); }
void RadioButton::SetTextValue(const QString& s) { View()->setText(s); }
bool RadioButton::Checked() const { return View()->isChecked(); }

void RadioButton::SetChecked(bool v) {
  if (!v && View()->isChecked()) {
    // An exclusive button cannot be unchecked directly.
    View()->setAutoExclusive(false);
    View()->setChecked(false);
    View()->setAutoExclusive(true);
    return;
  }
  View()->setChecked(v);
}

const PropList& RadioButton::RadioButtonProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<RadioButton>("Caption", &RadioButton::Caption, &RadioButton::SetCaption),
          BoolProp<RadioButton>("Checked", &RadioButton::Checked, &RadioButton::SetChecked),
      });
  return props;
}

// ---- Edit ----

Edit::Edit(Component* owner) : Control(owner, new QLineEdit) {
  SetDefaultColor(clWindow);
  Widget()->resize(121, 21);
  QObject::connect(View(), &QLineEdit::textChanged, Ctx(), [this] {
    if (OnChange) OnChange(this);
  });
}

QLineEdit* Edit::View() const { return static_cast<QLineEdit*>(Widget()); }
QString Edit::GetText() const { return View()->text(); }
void Edit::SetTextValue(const QString& s) { View()->setText(s); }
int Edit::MaxLength() const { return View()->maxLength() >= 32767 ? 0 : View()->maxLength(); }
void Edit::SetMaxLength(int n) { View()->setMaxLength(n > 0 ? n : 32767); }
bool Edit::ReadOnly() const { return View()->isReadOnly(); }
void Edit::SetReadOnly(bool v) { View()->setReadOnly(v); }

void Edit::SetPasswordChar(const QString& c) {
  password_char_ = c.left(1);
  View()->setEchoMode(password_char_.isEmpty() ? QLineEdit::Normal : QLineEdit::Password);
}

int Edit::SelStart() const {
  return View()->hasSelectedText() ? View()->selectionStart() : View()->cursorPosition();
}

void Edit::SetSelStart(int v) { View()->setCursorPosition(v); }
int Edit::SelLength() const { return View()->selectionLength(); }

void Edit::SetSelLength(int v) {
  const int start = SelStart();
  View()->setSelection(start, v);
}

QString Edit::SelText() const { return View()->selectedText(); }
void Edit::SetSelText(const QString& s) { View()->insert(s); }
void Edit::SelectAll() { View()->selectAll(); }

const PropList& Edit::EditProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<Edit>("Text", &Edit::Text, &Edit::SetText),
          IntProp<Edit>("MaxLength", &Edit::MaxLength, &Edit::SetMaxLength),
          BoolProp<Edit>("ReadOnly", &Edit::ReadOnly, &Edit::SetReadOnly),
          StringProp<Edit>("PasswordChar", &Edit::PasswordChar, &Edit::SetPasswordChar),
          EventProp<Edit>("OnChange", EventSig::Notify, &Edit::OnChange),
      });
  return props;
}

// ---- Memo ----

namespace {

class MemoLines : public Strings {
 public:
  explicit MemoLines(QPlainTextEdit* e) : e_(e) {}
  int Count() const override {
    const QTextDocument* d = e_->document();
    int n = d->blockCount();
    if (d->lastBlock().length() <= 1) --n;  // a last empty line does not count
    return std::max(0, n);
  }
  QString Get(int i) const override {
    if (i < 0 || i >= Count()) return QString();
    return e_->document()->findBlockByNumber(i).text();
  }
  void Put(int i, const QString& s) override {
    if (i < 0 || i >= Count()) return;
    QTextCursor c(e_->document()->findBlockByNumber(i));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(s);
  }
  void Insert(int i, const QString& s) override {
    QTextDocument* d = e_->document();
    const int n = Count();
    if (i < 0) i = 0;
    if (i >= n) {
      QTextCursor c(d);
      c.movePosition(QTextCursor::End);
      if (n == 0 || d->lastBlock().length() <= 1) c.insertText(s);
      else c.insertText(QStringLiteral("\n") + s);
      return;
    }
    QTextCursor c(d->findBlockByNumber(i));
    c.insertText(s + QStringLiteral("\n"));
  }
  void Delete(int i) override {
    const int n = Count();
    if (i < 0 || i >= n) return;
    QTextDocument* d = e_->document();
    QTextBlock b = d->findBlockByNumber(i);
    QTextCursor c(b);
    if (b.next().isValid()) {
      c.setPosition(b.next().position(), QTextCursor::KeepAnchor);
    } else {
      c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      if (b.previous().isValid()) {
        c.setPosition(b.position() - 1);
        c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
      }
    }
    c.removeSelectedText();
  }
  void Clear() override { e_->clear(); }
  void BeginUpdate() override {
    if (updating_++ == 0) e_->setUpdatesEnabled(false);
  }
  void EndUpdate() override {
    if (updating_ > 0 && --updating_ == 0) e_->setUpdatesEnabled(true);
  }
  void SetText(const QString& text) override {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    e_->setPlainText(t);
  }

 private:
  QPlainTextEdit* e_;
  int updating_ = 0;
};

}  // namespace

Memo::Memo(Component* owner) : Control(owner, new QPlainTextEdit) {
  SetDefaultColor(clWindow);
  Widget()->resize(185, 89);
  lines_ = std::make_unique<MemoLines>(View());
  AddInputWidget(View()->viewport());
  SetScrollBars(ssNone);
  QObject::connect(View(), &QPlainTextEdit::textChanged, Ctx(), [this] {
    if (OnChange) OnChange(this);
  });
}

Memo::~Memo() = default;

QPlainTextEdit* Memo::View() const { return static_cast<QPlainTextEdit*>(Widget()); }

QString Memo::GetText() const {
  QString t = View()->toPlainText();
  t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return t;
}

void Memo::SetTextValue(const QString& s) { lines_->SetText(s); }
bool Memo::ReadOnly() const { return View()->isReadOnly(); }
void Memo::SetReadOnly(bool v) { View()->setReadOnly(v); }

void Memo::SetWordWrap(bool v) {
  word_wrap_ = v;
  View()->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void Memo::SetScrollBars(TScrollStyle s) {
  scroll_bars_ = s;
  View()->setHorizontalScrollBarPolicy((s == ssHorizontal || s == ssBoth) ? Qt::ScrollBarAlwaysOn
                                                                           : Qt::ScrollBarAlwaysOff);
  View()->setVerticalScrollBarPolicy((s == ssVertical || s == ssBoth) ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAlwaysOff);
}

int Memo::SelStart() const {
  const QTextCursor c = View()->textCursor();
  return to_crlf_offset(View()->document(), c.selectionStart());
}

void Memo::SetSelStart(int v) {
  QTextCursor c = View()->textCursor();
  c.setPosition(from_crlf_offset(View()->document(), v));
  View()->setTextCursor(c);
}

int Memo::SelLength() const {
  const QTextCursor c = View()->textCursor();
  const QTextDocument* d = View()->document();
  return to_crlf_offset(d, c.selectionEnd()) - to_crlf_offset(d, c.selectionStart());
}

void Memo::SetSelLength(int v) {
  QTextCursor c = View()->textCursor();
  const QTextDocument* d = View()->document();
  const int start = c.selectionStart();
  const int end = from_crlf_offset(d, to_crlf_offset(d, start) + std::max(0, v));
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  View()->setTextCursor(c);
}

QString Memo::SelText() const {
  QString t = View()->textCursor().selectedText();
  t.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
  return t;
}

void Memo::SetSelText(const QString& s) {
  QString t = s;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  View()->textCursor().insertText(t);
}

void Memo::SelectAll() { View()->selectAll(); }
void Memo::Clear() { View()->clear(); }
void Memo::CopyToClipboard() { View()->copy(); }
void Memo::CutToClipboard() { View()->cut(); }
void Memo::PasteFromClipboard() { View()->paste(); }
void Memo::Undo() { View()->undo(); }

void Memo::ApplyColor() {
  Control::ApplyColor();
  if (Color() != clWindow) {
    QPalette p = View()->viewport()->palette();
    p.setColor(QPalette::Base, ToQColor(Color()));
    View()->viewport()->setPalette(p);
  }
}

const PropList& Memo::MemoProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<Memo>("Text", &Memo::Text, &Memo::SetText),
          BoolProp<Memo>("ReadOnly", &Memo::ReadOnly, &Memo::SetReadOnly),
          BoolProp<Memo>("WordWrap", &Memo::WordWrap, &Memo::SetWordWrap),
          EnumProp<Memo, TScrollStyle>("ScrollBars", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"},
                                       &Memo::ScrollBars, &Memo::SetScrollBars),
          EventProp<Memo>("OnChange", EventSig::Notify, &Memo::OnChange),
      });
  return props;
}

// ---- ComboBox ----

class ComboItems : public Strings {
 public:
  explicit ComboItems(ComboBox* owner) : o_(owner) {}
  int Count() const override { return o_->View()->count(); }
  QString Get(int i) const override { return o_->View()->itemText(i); }
  void Put(int i, const QString& s) override {
    if (i >= 0 && i < Count()) o_->View()->setItemText(i, s);
  }
  void Insert(int i, const QString& s) override {
    QComboBox* c = o_->View();
    const int old_index = c->currentIndex();
    const QString old_text = c->currentText();
    ++o_->updating_;
    c->insertItem(std::clamp(i, 0, Count()), s);
    // Adding items selects nothing, as on the platform.
    if (old_index < 0 && c->currentIndex() >= 0) {
      c->setCurrentIndex(-1);
      if (c->isEditable()) c->setEditText(old_text);
    }
    if (o_->sorted_) c->model()->sort(0);
    --o_->updating_;
  }
  void Delete(int i) override {
    if (i < 0 || i >= Count()) return;
    o_->View()->removeItem(i);
  }
  void Clear() override { o_->View()->clear(); }
  void BeginUpdate() override { ++o_->updating_; }
  void EndUpdate() override {
    if (o_->updating_ > 0 && --o_->updating_ == 0) o_->Changed();
  }

 private:
  ComboBox* o_;
};

ComboBox::ComboBox(Component* owner) : Control(owner, new ComboWidget) {
  static_cast<ComboWidget*>(Widget())->owner = this;
  SetDefaultColor(clWindow);
  Widget()->resize(145, 21);
  items_ = std::make_unique<ComboItems>(this);
  View()->setInsertPolicy(QComboBox::NoInsert);
  View()->setMaxVisibleItems(8);
  SetStyle(csDropDown);
  QObject::connect(View(), &QComboBox::currentIndexChanged, Ctx(), [this] { Changed(); });
  QObject::connect(View(), &QComboBox::editTextChanged, Ctx(), [this] { Changed(); });
  QObject::connect(View(), &QComboBox::activated, Ctx(), [this] {
    if (OnSelect) OnSelect(this);
  });
}

ComboBox::~ComboBox() = default;

QComboBox* ComboBox::View() const { return static_cast<QComboBox*>(Widget()); }

void ComboBox::Changed() {
  if (updating_ > 0) return;
  // One change of the text and the selection together is one event.
  const int index = View()->currentIndex();
  const QString text = View()->currentText();
  if (notified_ && index == last_index_ && text == last_text_) return;
  notified_ = true;
  last_index_ = index;
  last_text_ = text;
  if (OnChange) OnChange(this);
}

int ComboBox::ItemIndex() const { return View()->currentIndex(); }

void ComboBox::SetItemIndex(int i) {
  if (i < -1 || i >= View()->count()) i = -1;
  if (i == View()->currentIndex()) return;
  ++updating_;
  View()->setCurrentIndex(i);
  --updating_;
  Changed();
}

QString ComboBox::GetText() const { return View()->currentText(); }

void ComboBox::SetTextValue(const QString& s) {
  QComboBox* c = View();
  ++updating_;
  if (!c->isEditable()) {
    c->setCurrentIndex(items_->IndexOf(s));
  } else {
    c->setCurrentIndex(c->findText(s, Qt::MatchExactly));
    c->setEditText(s);
  }
  --updating_;
  Changed();
}

void ComboBox::SetStyle(TComboBoxStyle s) {
  style_ = s;
  QComboBox* c = View();
  const bool editable = s == csDropDown || s == csSimple;
  if (c->isEditable() != editable) {
    ++updating_;
    const QString text = c->currentText();
    c->setEditable(editable);
    if (editable) c->setEditText(text);
    --updating_;
  }
  if (editable && c->lineEdit()) {
    c->setInsertPolicy(QComboBox::NoInsert);
    AddInputWidget(c->lineEdit());
  }
}

int ComboBox::DropDownCount() const { return View()->maxVisibleItems(); }
void ComboBox::SetDropDownCount(int n) { View()->setMaxVisibleItems(std::max(1, n)); }

void ComboBox::SetDropDownWidth(int w) {
  drop_down_width_ = w;
  View()->view()->setMinimumWidth(std::max(0, w));
}

void ComboBox::SetSorted(bool v) {
  sorted_ = v;
  if (v) View()->model()->sort(0);
}

int ComboBox::MaxLength() const {
  return View()->lineEdit() && View()->lineEdit()->maxLength() < 32767
             ? View()->lineEdit()->maxLength()
             : 0;
}

void ComboBox::SetMaxLength(int n) {
  if (View()->lineEdit()) View()->lineEdit()->setMaxLength(n > 0 ? n : 32767);
}

bool ComboBox::DroppedDown() const { return View()->view()->isVisible(); }

void ComboBox::SetDroppedDown(bool v) {
  if (v) View()->showPopup();
  else View()->hidePopup();
}

void ComboBox::Clear() {
  items_->Clear();
  SetText(QString());
}

void ComboBox::ApplyColor() {
  Control::ApplyColor();
  if (Color() != clWindow) {
    QPalette p = Widget()->palette();
    p.setColor(QPalette::Button, ToQColor(Color()));
    Widget()->setPalette(p);
  }
}

const PropList& ComboBox::ComboBoxProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<ComboBox>("Text", &ComboBox::Text, &ComboBox::SetText),
          IntProp<ComboBox>("ItemIndex", &ComboBox::ItemIndex, &ComboBox::SetItemIndex),
          EnumProp<ComboBox, TComboBoxStyle>("Style",
                                             {"csDropDown", "csSimple", "csDropDownList",
                                              "csOwnerDrawFixed", "csOwnerDrawVariable"},
                                             &ComboBox::Style, &ComboBox::SetStyle),
          IntProp<ComboBox>("DropDownCount", &ComboBox::DropDownCount,
                            &ComboBox::SetDropDownCount),
          IntProp<ComboBox>("DropDownWidth", &ComboBox::DropDownWidth,
                            &ComboBox::SetDropDownWidth),
          BoolProp<ComboBox>("Sorted", &ComboBox::Sorted, &ComboBox::SetSorted),
          IntProp<ComboBox>("MaxLength", &ComboBox::MaxLength, &ComboBox::SetMaxLength),
          EventProp<ComboBox>("OnChange", EventSig::Notify, &ComboBox::OnChange),
          EventProp<ComboBox>("OnSelect", EventSig::Notify, &ComboBox::OnSelect),
          EventProp<ComboBox>("OnDropDown", EventSig::Notify, &ComboBox::OnDropDown),
          EventProp<ComboBox>("OnCloseUp", EventSig::Notify, &ComboBox::OnCloseUp),
      });
  return props;
}

// ---- ListBox ----

namespace {

class ListItems : public Strings {
 public:
  explicit ListItems(QListWidget* w) : w_(w) {}
  int Count() const override { return w_->count(); }
  QString Get(int i) const override {
    QListWidgetItem* it = w_->item(i);
    return it ? it->text() : QString();
  }
  void Put(int i, const QString& s) override {
    if (QListWidgetItem* it = w_->item(i)) it->setText(s);
  }
  void Insert(int i, const QString& s) override { w_->insertItem(std::clamp(i, 0, Count()), s); }
  void Delete(int i) override { delete w_->takeItem(i); }
  void Clear() override { w_->clear(); }
  void BeginUpdate() override {
    if (updating_++ == 0) w_->setUpdatesEnabled(false);
  }
  void EndUpdate() override {
    if (updating_ > 0 && --updating_ == 0) w_->setUpdatesEnabled(true);
  }

 private:
  QListWidget* w_;
  int updating_ = 0;
};

}  // namespace

ListBox::ListBox(Component* owner) : Control(owner, new QListWidget) {
  SetDefaultColor(clWindow);
  Widget()->resize(121, 97);
  items_ = std::make_unique<ListItems>(View());
  View()->setSelectionMode(QAbstractItemView::SingleSelection);
  View()->setDragDropMode(QAbstractItemView::NoDragDrop);
  AddInputWidget(View()->viewport());
}

ListBox::~ListBox() = default;

QListWidget* ListBox::View() const { return static_cast<QListWidget*>(Widget()); }

int ListBox::ItemIndex() const {
  QListWidget* w = View();
  if (multi_select_) return w->currentRow();
  const auto sel = w->selectedItems();
  return sel.isEmpty() ? -1 : w->row(sel.first());
}

void ListBox::SetItemIndex(int i) {
  QListWidget* w = View();
  if (i < 0 || i >= w->count()) {
    w->clearSelection();
    w->setCurrentRow(-1);
    return;
  }
  w->setCurrentRow(i);
  if (!multi_select_) w->item(i)->setSelected(true);
}

void ListBox::SetMultiSelect(bool v) {
  multi_select_ = v;
  View()->setSelectionMode(v ? QAbstractItemView::ExtendedSelection
                             : QAbstractItemView::SingleSelection);
}

bool ListBox::Selected(int i) const {
  QListWidgetItem* it = View()->item(i);
  return it && it->isSelected();
}

void ListBox::SetSelected(int i, bool v) {
  if (QListWidgetItem* it = View()->item(i)) it->setSelected(v);
}

int ListBox::SelCount() const { return int(View()->selectedItems().size()); }

int ListBox::TopIndex() const {
  QListWidgetItem* it = View()->itemAt(0, 0);
  return it ? View()->row(it) : 0;
}

void ListBox::SetTopIndex(int i) {
  if (QListWidgetItem* it = View()->item(i))
    View()->scrollToItem(it, QAbstractItemView::PositionAtTop);
}

void ListBox::SetSorted(bool v) {
  sorted_ = v;
  View()->setSortingEnabled(v);
  if (v) View()->sortItems();
}

int ListBox::ItemAtPos(QPoint p) const {
  QListWidget* w = View();
  QListWidgetItem* it = w->itemAt(w->viewport()->mapFrom(w, p));
  return it ? w->row(it) : -1;
}

void ListBox::Clear() { items_->Clear(); }
void ListBox::ClearSelection() { View()->clearSelection(); }

void ListBox::DeleteSelected() {
  QListWidget* w = View();
  for (int i = w->count() - 1; i >= 0; --i)
    if (w->item(i)->isSelected()) delete w->takeItem(i);
}

void ListBox::ApplyColor() {
  Control::ApplyColor();
  if (Color() != clWindow) {
    QPalette p = View()->viewport()->palette();
    p.setColor(QPalette::Base, ToQColor(Color()));
    View()->viewport()->setPalette(p);
  }
}

const PropList& ListBox::ListBoxProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          IntProp<ListBox>("ItemIndex", &ListBox::ItemIndex, &ListBox::SetItemIndex),
          BoolProp<ListBox>("MultiSelect", &ListBox::MultiSelect, &ListBox::SetMultiSelect),
          BoolProp<ListBox>("Sorted", &ListBox::Sorted, &ListBox::SetSorted),
          IntProp<ListBox>("TopIndex", &ListBox::TopIndex, &ListBox::SetTopIndex),
      });
  return props;
}

// ---- GroupBox ----

GroupBox::GroupBox(Component* owner) : Control(owner, new QGroupBox) {
  Widget()->resize(185, 105);
}

QGroupBox* GroupBox::View() const { return static_cast<QGroupBox*>(Widget()); }
QString GroupBox::GetText() const { return View()->title(); }

void GroupBox::SetTextValue(const QString& s) {
  View()->setTitle(s);
  Realign();
}

QRect GroupBox::AlignArea() const { return View()->contentsRect(); }

const PropList& GroupBox::GroupBoxProps() {
  static const PropList props =
      Inherit(Control::ControlProps(),
              {StringProp<GroupBox>("Caption", &GroupBox::Caption, &GroupBox::SetCaption)});
  return props;
}

}  // namespace plat
