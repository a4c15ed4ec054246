#pragma once
// Byte streams with 64-bit sizes and positions: the abstract stream that the
// TFTP server and client read from and write to, a file stream with the
// platform's open and share modes (shares are flock locks), and a memory stream.
//
// Errors: a file that cannot be opened throws EFOpenError (EFCreateError for
// fmCreate) with the platform error number (2 not found, 5 access denied or a
// folder, 32 held by another open, 112 disk full, ...) and its message;
// ReadBuffer and WriteBuffer throw EReadError and EWriteError when the stream
// stops short, Seek and Size EStreamError. Read and Write report a failure as
// 0 bytes moved.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "platform/files/file.h"

namespace netsvc {

class EStreamError : public plat::Exception {
 public:
  using plat::Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A file that cannot be opened or created. ErrorCode is the platform error
// number, SystemText its message text (without the file name).
class EFOpenError : public EStreamError {
 public:
  EFOpenError(const std::string& message, int error_code, std::string system_text)
      : EStreamError(message), ErrorCode(error_code), SystemText(std::move(system_text)) {}
  int ErrorCode;
  std::string SystemText;
};
class EFCreateError : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Up to count bytes; the number actually moved (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position; throws EStreamError when the stream cannot seek.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  // Exactly count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
};

// Open modes and share modes, combined with |.
constexpr uint32_t fmCreate = 0xFF00;  // create or empty, read and write
constexpr uint32_t fmOpenRead = 0x0000;
constexpr uint32_t fmOpenWrite = 0x0001;
constexpr uint32_t fmOpenReadWrite = 0x0002;
constexpr uint32_t fmShareExclusive = 0x0010;
constexpr uint32_t fmShareDenyWrite = 0x0020;
constexpr uint32_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
 public:
  // Throws EFOpenError (EFCreateError for fmCreate). A file opened for writing,
  // or with fmShareExclusive, takes an exclusive lock; fmShareDenyWrite a shared
  // one; fmShareDenyNone none.
  TFileStream(const std::string& file_name, uint32_t mode);
  // Takes a file opened elsewhere (already locked as wanted).
  TFileStream(std::string file_name, plat::File file)
      : file_name_(std::move(file_name)), file_(std::move(file)) {}
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  const std::string& FileName() const { return file_name_; }
  int Handle() const { return file_.fd(); }

 protected:
  void CloseFile() { file_.close(); }

 private:
  std::string file_name_;
  plat::File file_;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(data_.size()); }

  const std::vector<uint8_t>& Memory() const { return data_; }
  void Clear() {
    data_.clear();
    pos_ = 0;
  }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

}  // namespace netsvc
