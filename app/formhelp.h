#pragma once
// The help window "帮助说明": a read-only text on the features, the host
// functions a script can call, the events the program raises and the escape
// characters of the send box, with buttons that open the two help files of the
// program folder with their associated program.
#include <QString>
#include <QStringList>

#include "platform/ui/forms.h"

namespace plat {
class Button;
class Memo;
class Panel;
}  // namespace plat

namespace app {

class TfmHelp : public plat::Form {
 public:
  explicit TfmHelp(plat::Component* owner = nullptr);

  plat::Memo* Memo1 = nullptr;
  plat::Panel* Panel1 = nullptr;
  plat::Button *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;

  void Button1Click();
  void Button2Click();
  void Button3Click();

  // AppDir + "/help/" + name.
  static QString HelpFilePath(const QString& name);
  // The fixed text of Memo1, one entry a line.
  static QStringList HelpLines();

 private:
  // Opens a help file with its associated program; a box naming the file when
  // that fails.
  void OpenHelpFile(const QString& name);
};

// The help window, made at start-up; null before and after.
extern TfmHelp* fmHelp;

}  // namespace app
