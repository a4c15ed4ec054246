#pragma once
// Device path by interface class. Linux has no device interface classes:
// AppDir/devclass.ini maps a class to what udev knows of its devices, one
// section per class named by the GUID text in braces:
//   [{4D36E978-E325-11CE-BFC1-08002BE10318}]
//   subsystem=tty          (required)
//   devtype=usb_device     (optional)
//   property.ID_VENDOR_ID=0403   (optional, any number)
//   sysattr.idProduct=6001       (optional, any number)
// The present devices that match, in the order of their sysfs paths, are the
// class's interfaces; the path of one is its device node.
#include <cstdint>
#include <string>

namespace script {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const Guid&) const = default;
};

// The registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case):
// true with the GUID filled. False for a text of another form; a digit group
// with a character that is no hexadecimal digit throws plat::Exception (the
// platform's conversion error).
bool ParseGuidText(const std::string& text, Guid& guid);
// The GUID's text in the registry form, upper case.
std::string GuidText(const Guid& guid);

// The device node of the last present device of the class, whole (no limit
// of 99 characters); false when there is none or the class is not mapped.
bool GetDevicePathByGuid(const Guid& guid, std::string& path);

}  // namespace script
