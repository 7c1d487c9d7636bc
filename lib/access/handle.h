/* Internal: RAII owners for temporary HDF5 handles, and a scope that keeps
   HDF5's automatic error printing off while it lives. */
#ifndef QV_ACCESS_HANDLE_H
#define QV_ACCESS_HANDLE_H

#include <hdf5.h>

#include <optional>
#include <utility>

namespace qv {

/* Owns one hid_t and closes it with the matching H5?close when the scope
   ends. release() hands the handle on and makes the guard forget it. */
class Handle {
 public:
  using Closer = herr_t (*)(hid_t);

  Handle() noexcept = default;
  Handle(hid_t id, Closer close) noexcept : id_(id), close_(close) {}
  Handle(Handle&& other) noexcept
      : id_(std::exchange(other.id_, H5I_INVALID_HID)), close_(other.close_) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, H5I_INVALID_HID);
      close_ = other.close_;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  hid_t get() const noexcept { return id_; }
  hid_t release() noexcept { return std::exchange(id_, H5I_INVALID_HID); }
  explicit operator bool() const noexcept { return id_ >= 0; }
  /* Closes the handle now and gives the closing's status (0 when there was
     none to close). */
  herr_t close() noexcept {
    herr_t status = id_ >= 0 && close_ != nullptr ? close_(id_) : 0;
    id_ = H5I_INVALID_HID;
    return status;
  }
  void reset() noexcept {
    if (id_ >= 0 && close_ != nullptr) close_(id_);
    id_ = H5I_INVALID_HID;
  }

 private:
  hid_t id_ = H5I_INVALID_HID;
  Closer close_ = nullptr;
};

inline Handle typeHandle(hid_t id) noexcept { return Handle(id, H5Tclose); }
inline Handle spaceHandle(hid_t id) noexcept { return Handle(id, H5Sclose); }
inline Handle groupHandle(hid_t id) noexcept { return Handle(id, H5Gclose); }
inline Handle datasetHandle(hid_t id) noexcept { return Handle(id, H5Dclose); }
inline Handle attributeHandle(hid_t id) noexcept { return Handle(id, H5Aclose); }
inline Handle fileHandle(hid_t id) noexcept { return Handle(id, H5Fclose); }
inline Handle plistHandle(hid_t id) noexcept { return Handle(id, H5Pclose); }

/* Switches HDF5's automatic error printing off for the life of the scope
   (suppressErrorReports) and back on when it ends (restoreErrorReports). */
class ErrorReportsOff {
 public:
  ErrorReportsOff() noexcept;
  ~ErrorReportsOff();
  ErrorReportsOff(const ErrorReportsOff&) = delete;
  ErrorReportsOff& operator=(const ErrorReportsOff&) = delete;
};

/* Switches HDF5's error printing off for the scope and puts back exactly the
   state that was in force before, for library-internal probes that must not
   change what the caller chose. */
class QuietProbe {
 public:
  QuietProbe() noexcept;
  ~QuietProbe();
  QuietProbe(const QuietProbe&) = delete;
  QuietProbe& operator=(const QuietProbe&) = delete;

 private:
  H5E_auto2_t func_ = nullptr;
  void* data_ = nullptr;
};

/* Whether HDF5 prints its errors now. */
bool errorReportsOn() noexcept;

/* A QuietProbe when HDF5 printed its errors as a walk began (on), and
   nothing otherwise: a walk that found them off asks no more. */
class QuietWhileOn {
 public:
  explicit QuietWhileOn(bool on) noexcept {
    if (on) probe_.emplace();
  }

 private:
  std::optional<QuietProbe> probe_;
};

}  // namespace qv

#endif
