#pragma once
// The syntax-highlighting memo on QScintilla: no colouring, C or XML; a gutter
// of settable width; word completion from a list (Ctrl+Space) and call tips
// (parameter hints, on "(" or Ctrl+Shift+Space) from the host-function
// prototype lines "type name(params) //comment"; find and replace; background
// colours over character ranges. Text() uses CR LF line breaks and character
// offsets count them as two characters, as the platform's editors do.
#include <QColor>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/ui/control.h"

class QsciScintilla;
class QsciLexer;

namespace plat {

enum class SynLanguage { None, C, Xml };

// One line of the prototype list, split into its parts: the type is
// the text up to and including the first blank, the name the text from there
// to the first "(" (trimmed), the parameters the text between "(" and the first
// ")".
struct ApiPrototype {
  QString type, name, params;
  // The editor pack's display text: "\s0\" type "\t\" "\s1\" name "\s0\" "\t\" "(" params ")".
  QString Display() const;
};
std::vector<ApiPrototype> ParsePrototypeLines(const QStringList& lines);

struct SearchOptions {
  bool case_sensitive = false;
  bool whole_word = false;
  bool regexp = false;
  bool backward = false;
  bool from_caret = true;    // else from the start (or the end when backward)
  bool in_selection = false;
};

class SynMemo : public Control {
 public:
  explicit SynMemo(Component* owner = nullptr);
  ~SynMemo() override;
  QsciScintilla* View() const;

  Strings* Lines() const { return lines_.get(); }
  Strings* ItemStrings() override { return lines_.get(); }
  SynLanguage Syntax() const { return syntax_; }
  void SetSyntax(SynLanguage s);
  int GutterWidth() const;
  void SetGutterWidth(int px);
  bool LineNumbers() const { return line_numbers_; }
  void SetLineNumbers(bool v);
  int TabWidth() const;
  void SetTabWidth(int n);
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  bool Modified() const;
  void SetModified(bool v);
  bool WordWrap() const;
  void SetWordWrap(bool v);

  int SelStart() const;
  void SetSelStart(int v);
  int SelLength() const;
  void SetSelLength(int v);
  QString SelText() const;
  void SetSelText(const QString& s);
  // Caret line and column, from 0.
  int CaretLine() const;
  int CaretColumn() const;
  void SetCaret(int line, int column);
  int TopLine() const;
  void SetTopLine(int line);
  void Undo();
  void Redo();
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  void ClearSelection();
  void SelectAll();
  void Clear();

  // Completion words, in the order given.
  void SetCompletionItems(const QStringList& words);
  QStringList CompletionItems() const { return words_; }
  // The words that start with prefix (case ignored), sorted case-insensitively.
  QStringList CompletionMatches(const QString& prefix) const;
  // Fills the completion words and the call tips from prototype lines.
  void SetApiPrototypes(const QStringList& lines);
  const std::vector<ApiPrototype>& ApiPrototypes() const { return protos_; }
  // The parameter hint for a function name: the trimmed parameters of the first
  // prototype with exactly that name; empty when there is none.
  QString CallTipFor(const QString& name) const;
  // The identifier that ends at the caret.
  QString WordBeforeCaret() const;
  // The function whose unclosed "(" precedes the caret, or empty.
  QString FunctionAtCaret() const;
  bool ShowCompletion();
  bool ShowCallTip();
  void CancelCallTip();
  bool CallTipShown() const;
  QString CallTipText() const { return CallTipShown() ? call_tip_ : QString(); }
  bool CompletionShown() const;
  // Chooses a word of the open list as the user would.
  void AcceptCompletion(const QString& word);
  // The list shows each word with its prototype's type and parameters
  // ("name  type (params)"); choosing an entry inserts the name.
  bool CompletionShowsPrototypes() const { return shows_prototypes_; }
  void SetCompletionShowsPrototypes(bool v) { shows_prototypes_ = v; }
  // The list's entries for a prefix, as ShowCompletion shows them.
  QStringList CompletionEntries(const QString& prefix) const;
  // Parameter hints shown by "(" and Ctrl+Shift+Space (off: none).
  bool AutoCallTips() const { return auto_call_tips_; }
  void SetAutoCallTips(bool v) { auto_call_tips_ = v; }

  // Search; a match becomes the selection.
  bool Find(const QString& text, const SearchOptions& o = {});
  bool FindNext();
  QString LastSearch() const { return last_search_; }
  // Replaces the selection when it is a match of text, then finds the next one.
  bool ReplaceNext(const QString& text, const QString& with, const SearchOptions& o = {});
  int ReplaceAll(const QString& text, const QString& with, const SearchOptions& o = {});

  // Background colours over [start, end) in character offsets; an invalid
  // colour clears the range.
  void ColorRange(int start, int end, const QColor& background);
  void ClearColors();
  QColor RangeColorAt(int offset) const;

  NotifyEvent OnChange;

  static const PropList& SynMemoProps();
  const PropList& Published() const override { return SynMemoProps(); }

 protected:
  const char* DefaultClassName() const override { return "TSyntaxMemo"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;
  bool WidgetEvent(QObject* obj, QEvent* e) override;

 private:
  long BytePos(int offset) const;
  int CharOffset(long pos) const;
  void ApplyFonts();
  std::unique_ptr<Strings> lines_;
  SynLanguage syntax_ = SynLanguage::None;
  QsciLexer* lexer_ = nullptr;
  bool line_numbers_ = false;
  QStringList words_;
  std::vector<ApiPrototype> protos_;
  QString call_tip_;
  bool auto_call_tips_ = true;
  bool shows_prototypes_ = false;
  QString last_search_;
  SearchOptions last_options_;
};

}  // namespace plat
