// The drive list, built from the platform's drive queries.
#pragma once

#include <vector>

#include "core/records.h"
#include "platform/drives.h"

// Probes C to Z through the layer.
std::vector<DriveInfo> listDrives(const DriveLayer& layer);
