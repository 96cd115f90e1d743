// Holds a written archive against what its writer meant to write, field by field, so that damage
// which stays self-consistent (a changed time, attribute or offset that every record agrees on)
// is found too. It reads with the archive reader and spells the expected values out itself,
// sharing no code with the writer's layout.
#pragma once

#include <string>

#include "core/zip_writer.h"

// "" when every central header, every local header and the end records say what `meant` holds;
// else what differs and where.
std::string compareWithIntent(const std::string& path, const ZipWriter::Intent& meant);
