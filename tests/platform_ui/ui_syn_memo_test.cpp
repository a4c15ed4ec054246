// The syntax memo: prototypes, completion, call tips, search and coloured ranges.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QKeyEvent>

#include "platform/ui/syn_memo.h"

using namespace plat;

namespace {

const QStringList kPrototypes = {
    "int GetGuiWindow(int type)  //获取GUI窗口",
    "int ShowVclWin(int height)  //显示自扩展的窗口",
    "void SendByte(unsigned char data) //发送一个字节",
    "",
    "int SendHexString(unsigned char *s)//发送HEX格式字符串",
    "   int IntToStr(val:integer,unsigned char *buf,int size)",
    "void SetListViewItem(int obj,int idx,idx1,char *s)",
};

TEST(UiSynMemo, PrototypeLinesSplitAsTheSystemSplitsThem) {
  const auto p = ParsePrototypeLines(kPrototypes);
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].type, "int ");
  EXPECT_EQ(p[0].name, "GetGuiWindow");
  EXPECT_EQ(p[0].params, "int type");
  EXPECT_EQ(p[2].type, "void ");
  EXPECT_EQ(p[3].name, "SendHexString");
  EXPECT_EQ(p[4].name, "IntToStr");
  EXPECT_EQ(p[0].Display(), "\\s0\\int \\t\\\\s1\\GetGuiWindow\\s0\\\\t\\(int type)");
}

TEST(UiSynMemo, CompletionAndCallTipsFromPrototypes) {
  SynMemo m;
  m.SetApiPrototypes(kPrototypes);
  EXPECT_EQ(m.CompletionMatches("se"), (QStringList{"SendByte", "SendHexString", "SetListViewItem"}));
  EXPECT_EQ(m.CompletionMatches("SHOW"), (QStringList{"ShowVclWin"}));
  EXPECT_TRUE(m.CompletionMatches("zz").isEmpty());
  EXPECT_EQ(m.CallTipFor("IntToStr"), "val:integer,unsigned char *buf,int size");
  EXPECT_EQ(m.CallTipFor("inttostr"), "");  // names match exactly
  EXPECT_EQ(m.CallTipFor("Nothing"), "");

  const struct {
    const char* text;
    const char* function;
  } cases[] = {
      {"x = SendByte(1, ", "SendByte"},
      {"SendByte(IntToStr(", "IntToStr"},
      {"SendByte(IntToStr(1, b, 2), ", "SendByte"},
      {"SendByte (", "SendByte"},
      {"f(); g", ""},
  };
  for (const auto& c : cases) {
    m.SetText(c.text);
    m.SetSelStart(int(QString(c.text).size()));
    EXPECT_EQ(m.FunctionAtCaret(), c.function) << c.text;
  }

  m.SetText("a = Sen");
  m.SetSelStart(7);
  EXPECT_EQ(m.WordBeforeCaret(), "Sen");
  m.Show();
  EXPECT_TRUE(m.ShowCompletion());
  EXPECT_TRUE(m.CompletionShown());
  m.SetText("a = Sen");
  m.SetSelStart(7);
  m.AcceptCompletion("SendByte");
  EXPECT_EQ(m.Text(), "a = SendByte");

  // Typing "(" after a known name opens its hint.
  m.Show();
  m.SetFocus();
  QKeyEvent paren(QEvent::KeyPress, Qt::Key_ParenLeft, Qt::NoModifier, "(");
  QApplication::sendEvent(m.View(), &paren);
  EXPECT_EQ(m.Text(), "a = SendByte(");
  EXPECT_TRUE(m.CallTipShown());
  EXPECT_EQ(m.CallTipText(), "unsigned char data");
  m.CancelCallTip();
  EXPECT_FALSE(m.CallTipShown());
}

TEST(UiSynMemo, TextLinesAndSelectionCountCrLf) {
  SynMemo m;
  m.SetText("ab\ncd\r\nef");
  EXPECT_EQ(m.Text(), "ab\r\ncd\r\nef");
  EXPECT_EQ(m.Lines()->Count(), 3);
  EXPECT_EQ(m.Lines()->Get(1), "cd");
  m.Lines()->Add("gh");
  EXPECT_EQ(m.Text(), "ab\r\ncd\r\nef\r\ngh");
  m.SetSelStart(4);  // "cd" starts after "ab" and CR LF
  m.SetSelLength(2);
  EXPECT_EQ(m.SelText(), "cd");
  m.SetSyntax(SynLanguage::C);
  m.SetGutterWidth(35);
  EXPECT_EQ(m.GutterWidth(), 35);
  m.SetSyntax(SynLanguage::None);
  EXPECT_EQ(m.GutterWidth(), 35);
}

TEST(UiSynMemo, ColouredRangesCountCharacters) {
  SynMemo m;
  m.SetText("中文\\x41\\q");
  const QColor lime(0, 255, 0), red(255, 0, 0);
  m.ColorRange(2, 6, lime);
  m.ColorRange(6, 8, red);
  EXPECT_FALSE(m.RangeColorAt(1).isValid());
  EXPECT_EQ(m.RangeColorAt(2), lime);
  EXPECT_EQ(m.RangeColorAt(5), lime);
  EXPECT_EQ(m.RangeColorAt(7), red);
  m.ColorRange(2, 4, QColor());
  EXPECT_FALSE(m.RangeColorAt(3).isValid());
  EXPECT_EQ(m.RangeColorAt(4), lime);
  m.ClearColors();
  EXPECT_FALSE(m.RangeColorAt(7).isValid());
  // Setting the text again removes the marks.
  m.ColorRange(0, 2, lime);
  m.SetText(m.Text());
  EXPECT_FALSE(m.RangeColorAt(0).isValid());
}

TEST(UiSynMemo, FindAndReplace) {
  SynMemo m;
  m.SetText("abc ABC abc xabcx");
  SearchOptions from_start;
  from_start.from_caret = false;
  ASSERT_TRUE(m.Find("abc", from_start));
  EXPECT_EQ(m.SelStart(), 0);
  ASSERT_TRUE(m.FindNext());
  EXPECT_EQ(m.SelStart(), 4);
  SearchOptions words = from_start;
  words.whole_word = true;
  words.case_sensitive = true;
  EXPECT_EQ(m.ReplaceAll("abc", "x", words), 2);
  EXPECT_EQ(m.Text(), "x ABC x xabcx");
  EXPECT_EQ(m.ReplaceAll("ABC", "y", from_start), 2);
  EXPECT_EQ(m.Text(), "x y x xyx");
  EXPECT_FALSE(m.Find("nothing", from_start));
}

}  // namespace
