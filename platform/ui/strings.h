#pragma once
// A list of text lines: the lines of a memo, the items of a combo box or list
// box. Text() joins the lines with carriage return + line feed; SetText() splits
// at CR LF, LF or a lone CR.
#include <QString>
#include <QStringList>

namespace plat {

class Strings {
 public:
  virtual ~Strings() = default;
  virtual int Count() const = 0;
  virtual QString Get(int index) const = 0;
  virtual void Put(int index, const QString& s) = 0;
  virtual void Insert(int index, const QString& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}

  QString operator[](int index) const { return Get(index); }
  int Add(const QString& s);
  // Case-insensitive, as the platform's lists compare; -1 when absent.
  int IndexOf(const QString& s) const;
  QString Text() const;
  virtual void SetText(const QString& text);
  QStringList List() const;
  void Assign(const QStringList& lines);
  void AddStrings(const QStringList& lines);

  static QStringList SplitLines(const QString& text);
};

// An in-memory list.
class StringList : public Strings {
 public:
  StringList() = default;
  explicit StringList(QStringList lines) : lines_(std::move(lines)) {}
  int Count() const override { return int(lines_.size()); }
  QString Get(int index) const override;
  void Put(int index, const QString& s) override;
  void Insert(int index, const QString& s) override;
  void Delete(int index) override;
  void Clear() override { lines_.clear(); }

 private:
  QStringList lines_;
};

}  // namespace plat
