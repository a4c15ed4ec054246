#include "netsvc/stream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/files/errors.h"

namespace netsvc {

int64_t TStream::Size() {
  int64_t here = Position();
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Read(p, count);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    count -= n;
  }
}

TFileStream::TFileStream(const std::string& file_name, uint32_t mode) : file_name_(file_name) {
  using plat::File;
  const bool create = (mode & 0xFF00) == fmCreate;
  const uint32_t access = mode & 0x3;
  const uint32_t share = mode & 0xF0;
  File::Access file_access = File::Access::Read;
  if (create || access == fmOpenReadWrite)
    file_access = File::Access::ReadWrite;
  else if (access == fmOpenWrite)
    file_access = File::Access::Write;
  File::Share file_share = File::Share::Any;
  if (share == fmShareExclusive || (share != fmShareDenyNone && (create || access != fmOpenRead)))
    file_share = File::Share::Exclusive;
  else if (share == fmShareDenyWrite)
    file_share = File::Share::Read;
  // Emptied only once the lock is held, so a reader is never cut short.
  const unsigned options = File::kNoFolder | (create ? File::kCreate | File::kTruncate : 0u);

  if (const int number = file_.open(file_name, file_access, file_share, options); number != 0) {
    std::string text = plat::system_message_text(number);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
    if (create)
      throw EFCreateError("Cannot create file \"" + file_name + "\". " + text, number, text);
    throw EFOpenError("Cannot open file \"" + file_name + "\". " + text, number, text);
  }
}

TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t got = 0;
  return file_.read(buffer, size_t(count), got) == 0 ? int64_t(got) : 0;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t done = 0;
  file_.write_all(buffer, size_t(count), &done);  // what was written before a failure counts
  return int64_t(done);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
  int64_t position = 0;
  if (file_.seek(offset, whence, position) != 0) throw EStreamError("Stream seek error");
  return position;
}

int64_t TFileStream::Size() {
  int64_t size = 0;
  if (file_.size(size) != 0) throw EStreamError("Stream size error");
  return size;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= int64_t(data_.size())) return 0;
  int64_t n = std::min<int64_t>(count, int64_t(data_.size()) - pos_);
  std::memcpy(buffer, data_.data() + pos_, size_t(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (pos_ + count > int64_t(data_.size())) data_.resize(size_t(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, size_t(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? pos_
                                                      : int64_t(data_.size());
  int64_t p = base + offset;
  if (p < 0) throw EStreamError("Stream seek error");
  pos_ = p;
  return pos_;
}

}  // namespace netsvc
