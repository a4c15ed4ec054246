// The find and replace dialogs as laid out, their rules, and their search on
// a real memo: options, wildcards, the not-found and empty-text messages, the
// replace prompt.
#include <gtest/gtest.h>

#include <QTimer>

#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/radio_group.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "script/ui/find_dialogs.h"
#include "tests/support/message_box.h"
#include "tests/support/pump.h"
#include "tests/support/scoped.h"

namespace {

using plat::U;
using script::ui::SyntFindDialog;
using script::ui::SyntReplaceDialog;
using script::ui::TFindTextDlg;
using script::ui::TReplaceTextDlg;

TEST(FindDialogs, Layout) {
  TReplaceTextDlg r;
  TFindTextDlg f;
  EXPECT_EQ(f.Caption(), U("查找"));
  EXPECT_EQ(r.Caption(), U("文本替换"));
  EXPECT_EQ(f.Label1->Caption(), U("查找文本:"));
  EXPECT_EQ(f.GroupBox1->Caption(), U("选项"));
  EXPECT_EQ(f.CheckBox1->Caption(), U("区分大小写"));
  EXPECT_EQ(f.CheckBox2->Caption(), U("单词匹配"));
  EXPECT_EQ(f.CheckBox3->Caption(), U("使用通配符"));
  EXPECT_EQ(f.rgDirection->Caption(), U("方向"));
  EXPECT_EQ(f.rgDirection->Items(), QStringList({U("向前"), U("向后")}));
  EXPECT_EQ(f.rgScope->Items(), QStringList({U("全局"), U("选择")}));
  EXPECT_EQ(f.rgOrigin->Caption(), U("起始位置"));
  EXPECT_EQ(f.rgOrigin->Items(), QStringList({U("光标"), U("整体")}));
  EXPECT_EQ(f.btnOK->Caption(), U("确定"));
  EXPECT_EQ(f.btnCancel->Caption(), U("取消"));
  EXPECT_EQ(f.btnAll->Caption(), U("查找全部"));
  EXPECT_EQ(r.btnAll->Caption(), U("替换所有"));
  EXPECT_EQ(r.Label2->Caption(), U("替换为:"));
  EXPECT_EQ(r.CheckBox4->Caption(), U("替换前进行询问"));
  EXPECT_EQ(r.CheckBox5->Caption(), U("使用通配符"));
  // The second wildcard box follows the first.
  EXPECT_FALSE(r.CheckBox5->Enabled());
  r.CheckBox3->SetChecked(true);
  EXPECT_TRUE(r.CheckBox5->Enabled());
  r.CheckBox3->SetChecked(false);
  EXPECT_FALSE(r.CheckBox5->Enabled());
}

TEST(FindDialogs, OkWithAnEmptyTextKeepsTheDialogOpen) {
  testsupport::ShownErrors errors;
  for (const bool all : {false, true}) {
    TFindTextDlg d;
    int result = -1;
    QTimer::singleShot(0, [&] {
      (all ? d.btnAll : d.btnOK)->Click();
      testsupport::PumpUntil([&] { return !errors.texts.empty(); }, 5000);
      EXPECT_TRUE(d.Modal());
      d.SetSearchText("x");
      (all ? d.btnAll : d.btnOK)->Click();
    });
    result = d.ShowModal();
    EXPECT_EQ(result, all ? plat::mrAll : plat::mrOk);
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(QString::fromStdString(errors.texts[0]), U("查找内容不能为空!"));
    errors.texts.clear();
  }
}

TEST(FindDialogs, WildcardPatterns) {
  struct Case {
    const char* text;
    const char* memo;
    bool found;
    const char* match;
  } cases[] = {
      {"Se*te", "x SendByte y", true, "SendByte"},
      {"a?c", "xx abc", true, "abc"},
      {"a?c", "xx ac", false, ""},
      {"f(*)", "call f(1, 2);", true, "f(1, 2)"},
      {"1.5", "1x5 1.5", true, "1.5"},
      {"[S]*", "cmd [S]AT", true, "[S]AT"},
      {"a+b", "aab a+b", true, "a+b"},
      {"\\r", "x\\r", true, "\\r"},
      {"^x$", "a^x$b", true, "^x$"},
      {"中?字", "一中文字", true, "中文字"},
      {"中??", "一中文字", true, "中文字"},
      {"?b", "éb", true, "éb"},
      {"x?", "x\r\ny", false, ""},
  };
  for (const Case& c : cases) {
    plat::SynMemo memo;
    memo.SetText(U(c.memo));
    plat::SearchOptions o;
    o.regexp = true;
    o.from_caret = false;
    const bool found = memo.Find(script::ui::WildcardPattern(U(c.text)), o);
    EXPECT_EQ(found, c.found) << c.text;
    if (found) {
      EXPECT_EQ(memo.SelText(), U(c.match)) << c.text;
    }
  }
}

class MemoSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    memo.SetText("alpha Beta alpha\r\nbeta gamma");
    find.Memo = &memo;
    replace.Memo = &memo;
  }
  plat::SynMemo memo;
  SyntFindDialog find;
  SyntReplaceDialog replace;
  std::vector<QString> boxes;
  testsupport::MessageBoxRecorder recorder{boxes};
};

TEST_F(MemoSearch, FindWithTheDialogsOptions) {
  struct Case {
    const char* text;
    bool cs, word, wild, backward, whole;
    int caret;
    int start;  // -1: not found
  } cases[] = {
      {"beta", false, false, false, false, true, 0, 6},
      {"beta", true, false, false, false, true, 0, 18},
      {"alp", false, true, false, false, true, 0, -1},
      {"g*a", false, false, true, false, true, 0, 23},
      {"alpha", false, false, false, false, false, 3, 11},
      {"alpha", false, false, false, true, false, 10, 0},
  };
  for (const Case& c : cases) {
    TFindTextDlg& d = *find.Dialog();
    d.SetSearchText(c.text);
    d.CheckBox1->SetChecked(c.cs);
    d.CheckBox2->SetChecked(c.word);
    d.CheckBox3->SetChecked(c.wild);
    d.rgDirection->SetItemIndex(c.backward ? 1 : 0);
    d.rgOrigin->SetItemIndex(c.whole ? 1 : 0);
    memo.SetSelStart(c.caret);
    boxes.clear();
    QTimer::singleShot(0, [&] { d.btnOK->Click(); });
    const bool found = find.Execute();
    EXPECT_EQ(found, c.start >= 0) << c.text;
    if (found) {
      EXPECT_EQ(memo.SelStart(), c.start) << c.text;
      EXPECT_TRUE(boxes.empty()) << c.text;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.text;
      EXPECT_EQ(boxes[0], U("查找 '%1' 未发现。").arg(U(c.text))) << c.text;
    }
  }
}

TEST_F(MemoSearch, FindNextRepeatsAndFindAllMarks) {
  TFindTextDlg& d = *find.Dialog();
  d.SetSearchText("alpha");
  d.rgOrigin->SetItemIndex(1);
  QTimer::singleShot(0, [&] { d.btnOK->Click(); });
  ASSERT_TRUE(find.Execute());
  EXPECT_EQ(memo.SelStart(), 0);
  ASSERT_TRUE(find.FindNext());
  EXPECT_EQ(memo.SelStart(), 11);
  EXPECT_FALSE(find.FindNext());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(d.ComboBox1->Items()->Get(0), QStringLiteral("alpha"));
  EXPECT_EQ(find.FindAll(), 2);
  EXPECT_TRUE(memo.RangeColorAt(12).isValid());
  EXPECT_FALSE(memo.RangeColorAt(7).isValid());
  EXPECT_EQ(memo.SelStart(), 0);
}

TEST_F(MemoSearch, ReplaceNextAllAndWithPrompt) {
  TReplaceTextDlg& d = *replace.Dialog();
  d.SetSearchText("a*a");
  d.CheckBox3->SetChecked(true);
  d.SetReplaceText("X");
  d.rgOrigin->SetItemIndex(1);
  EXPECT_EQ(replace.Run(false), 1);
  EXPECT_EQ(memo.Text(), QStringLiteral("X\r\nbeta gamma"));
  // "*" takes the longest run: one match in the second line.
  EXPECT_EQ(replace.Run(true), 1);
  EXPECT_EQ(memo.Text(), QStringLiteral("X\r\nbetX"));

  memo.SetText("one two one two one");
  d.CheckBox3->SetChecked(false);
  d.SetSearchText("one");
  d.SetReplaceText("1");
  d.CheckBox4->SetChecked(true);
  // Asked each time: yes, no, yes.
  std::vector<int> answers = {plat::IDYES, plat::IDNO, plat::IDYES};
  std::vector<QString> prompts;
  plat::MessageBoxHook before = plat::SetMessageBoxHook([&](const QString& t, const QString&, int) {
    prompts.push_back(t);
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  testsupport::ScopeExit restore([&] { plat::SetMessageBoxHook(before); });
  EXPECT_EQ(replace.Run(true), 2);
  EXPECT_EQ(memo.Text(), QStringLiteral("1 two one two 1"));
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[0], U("替换当前内容 'one'?"));

  plat::SetMessageBoxHook(before);
  d.SetSearchText("none");
  d.CheckBox4->SetChecked(false);
  boxes.clear();
  EXPECT_EQ(replace.Run(true), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], U("未发现查找内容 'none' ."));
}

TEST_F(MemoSearch, ReplaceDialogRunsItsChoice) {
  TReplaceTextDlg& d = *replace.Dialog();
  memo.SetSelStart(0);
  memo.SetSelLength(5);
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(d.SearchText(), QStringLiteral("alpha"));
    d.SetReplaceText("A");
    d.rgOrigin->SetItemIndex(1);
    d.btnAll->Click();
  });
  EXPECT_EQ(replace.Execute(), 2);
  EXPECT_EQ(memo.Text(), QStringLiteral("A Beta A\r\nbeta gamma"));
}

}  // namespace
