#include "platform/ui/strings.h"

namespace plat {

int Strings::Add(const QString& s) {
  const int n = Count();
  Insert(n, s);
  return n;
}

int Strings::IndexOf(const QString& s) const {
  const int n = Count();
  for (int i = 0; i < n; ++i)
    if (Get(i).compare(s, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QString Strings::Text() const {
  QString out;
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    out += Get(i);
    out += QLatin1String("\r\n");
  }
  return out;
}

QStringList Strings::SplitLines(const QString& text) {
  QStringList out;
  QString cur;
  const int n = int(text.size());
  for (int i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c == '\r' || c == '\n') {
      out << cur;
      cur.clear();
      if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.isEmpty()) out << cur;
  return out;
}

void Strings::SetText(const QString& text) { Assign(SplitLines(text)); }

QStringList Strings::List() const {
  QStringList out;
  const int n = Count();
  for (int i = 0; i < n; ++i) out << Get(i);
  return out;
}

void Strings::Assign(const QStringList& lines) {
  BeginUpdate();
  Clear();
  for (const QString& s : lines) Add(s);
  EndUpdate();
}

void Strings::AddStrings(const QStringList& lines) {
  BeginUpdate();
  for (const QString& s : lines) Add(s);
  EndUpdate();
}

QString StringList::Get(int index) const {
  return index >= 0 && index < Count() ? lines_.at(index) : QString();
}

void StringList::Put(int index, const QString& s) {
  if (index >= 0 && index < Count()) lines_[index] = s;
}

void StringList::Insert(int index, const QString& s) {
  if (index < 0) index = 0;
  if (index > Count()) index = Count();
  lines_.insert(index, s);
}

void StringList::Delete(int index) {
  if (index >= 0 && index < Count()) lines_.removeAt(index);
}

}  // namespace plat
