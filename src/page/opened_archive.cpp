// An archive opened as far as its directory and manifest.
#include "page/opened_archive.h"

#include "page/manifest_json.h"
#include "platform/platform.h"

OpenedArchive openArchive(const std::string& archive) {
  OpenedArchive a{plat::absolutePath(archive), {}, std::nullopt};
  a.dir = readArchiveDirectory(a.path);
  if (!a.dir.ok()) a.dir.error = "无法读取备份文件: " + a.dir.error;
  else a.manifest = decodeManifestComment(a.dir.value.comment);
  return a;
}
