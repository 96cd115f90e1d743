// The drive list, built from the platform's drive queries.
#include "core/drives.h"

#include "core/sizes.h"

// Tries the letters C to Z in order and turns each one whose root status is anything but NotFound
// into a record, labelled by its type string and with both sizes already formatted as text.
std::vector<DriveInfo> listDrives(const DriveLayer& layer) {
  std::vector<DriveInfo> drives;
  for (char c = 'C'; c <= 'Z'; ++c) {
    const std::string letter(1, c);
    if (layer.rootStatus(letter) == RootStatus::NotFound) continue;
    const std::string kind = layer.type(letter);
    DriveInfo d;
    d.Letter = letter;
    if (kind == "removable") {
      d.Type = "usb";
      d.Label = letter + ": (U盘)";
    } else if (kind == "remote") {
      d.Type = "remote";
      d.Label = letter + ": (网络)";
    } else if (kind == "cdrom") {
      d.Type = "cdrom";
      d.Label = letter + ": (光驱)";
    } else {
      // A type string other than the three above also lands here, so an unrecognised one is listed
      // as fixed.
      d.Type = "fixed";
      d.Label = letter + (c == 'C' ? ": (系统盘)" : ": (本地磁盘)");
    }
    d.Size = formatSize(layer.size(letter));
    d.Free = formatSize(layer.free(letter));
    drives.push_back(std::move(d));
  }
  return drives;
}
